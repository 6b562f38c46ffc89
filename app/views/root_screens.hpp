// The screen the root screen shows for each player state.
#pragma once

#include <gtk/gtk.h>

#include "core/json.hpp"
#include "utils/mqtt_state.hpp"

namespace lv {

class MqttViewModel;
class LinuxSetupHotspot;

// ConnectingView for initial, failure and connectionScreen; NoContentView; CampaignView;
// NoInternetView; DownloadingView; QuarneliteView; PlaylistScreen.
GtkWidget* rootScreenForState(MqttState state, MqttViewModel& model);
// The setup screen while the offline setup hotspot runs; its details hide again after
// hideSeconds without a touch or key press.
GtkWidget* setupHotspotScreen(LinuxSetupHotspot& hotspot, int hideSeconds);

}  // namespace lv
