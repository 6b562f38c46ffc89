#include "views/root_screens.hpp"

#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/campaign_view_model.hpp"
#include "views/play_list_view/playlist_screen_model.hpp"
#include "views/setup_hotspot_view.hpp"
#include "views/state_screens.hpp"

namespace lv {

GtkWidget* rootScreenForState(MqttState state, MqttViewModel& model, Notifier& changes) {
  if (state == MqttState::campaignScreen) {
    // The view's own no-content screen is the one the state shows, as no campaign is left to
    // show (after "action_delete", before the model's state follows).
    campaign_view::PlaybackContext context = campaignViewContextFor(
        model, [&model, &changes] { return screenForState(MqttState::noContent, playerScreenModel(model, &changes)); });
    context.changes = &changes;
    context.campaignPlaysNow = [&model](int index) { return model.campaignPlaysNowAt(index); };
    context.showsCampaigns = [&model] { return model.state == MqttState::campaignScreen; };
    return makeView<CampaignView>(std::move(context));
  }
  if (state == MqttState::playlistScreen) {
    PlaylistScreenContext context = playlistScreenContextFor(model);
    context.changes = &changes;
    return makeView<PlaylistScreen>(std::move(context));
  }
  return screenForState(state, playerScreenModel(model, &changes));
}

GtkWidget* setupHotspotScreen(LinuxSetupHotspot& hotspot, int hideSeconds) {
  return makeView<SetupHotspotView>(hotspot, std::chrono::seconds(hideSeconds));
}

}  // namespace lv
