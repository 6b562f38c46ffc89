#include "views/state_screens.hpp"

#include "views/connecting_view.hpp"
#include "views/downloading_screen.hpp"
#include "views/no_content_view.hpp"
#include "views/no_internet_view.hpp"
#include "views/quarnelite_view.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

namespace {
GtkWidget* placeholder(const char* name) {
  GtkWidget* screen = blackArea(makeView<SimpleText>(name, 24, 700));
  gtk_widget_set_name(screen, name);
  return screen;
}
}  // namespace

GtkWidget* screenForState(MqttState state, const PlayerScreenModel& model) {
  switch (state) {
    case MqttState::initial:
    case MqttState::failure:
    case MqttState::connectionScreen:
      return makeView<ConnectingView>();
    case MqttState::noInternet:
      return makeView<NoInternetView>();
    case MqttState::downloading:
      return makeView<DownloadingView>(model);
    case MqttState::noContent:
      return makeView<NoContentView>(model);
    case MqttState::pairedScreen:
      return makeView<QuarneliteView>(model);
    case MqttState::campaignScreen:
      return placeholder("CampaignView");
    case MqttState::playlistScreen:
      return placeholder("PlaylistScreen");
  }
  return makeView<ConnectingView>();
}

}  // namespace lv
