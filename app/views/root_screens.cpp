#include "views/root_screens.hpp"

#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/campaign_view_model.hpp"
#include "views/play_list_view/playlist_screen_model.hpp"
#include "views/setup_hotspot_view.hpp"
#include "views/state_screens.hpp"

namespace lv {

GtkWidget* rootScreenForState(MqttState state, MqttViewModel& model) {
  if (state == MqttState::campaignScreen) return makeView<CampaignView>(model);
  if (state == MqttState::playlistScreen) return makeView<PlaylistScreen>(model);
  return screenForState(state, model);
}

GtkWidget* setupHotspotScreen(LinuxSetupHotspot& hotspot, int hideSeconds) {
  return makeView<SetupHotspotView>(hotspot, std::chrono::seconds(hideSeconds));
}

}  // namespace lv
