// The screen the root screen shows for each player state.
#pragma once

#include <gtk/gtk.h>

#include "core/json.hpp"
#include "utils/mqtt_state.hpp"

namespace lv {

class MqttViewModel;
class LinuxSetupHotspot;
class Notifier;

// ConnectingView for initial, failure and connectionScreen; NoContentView; CampaignView;
// NoInternetView; DownloadingView; QuarneliteView; PlaylistScreen. The screen reads the model
// and rebuilds at each notification of `changes` (the model's changes as the root passes them on).
GtkWidget* rootScreenForState(MqttState state, MqttViewModel& model, Notifier& changes);
// The setup screen while the offline setup hotspot runs; its details hide again after
// hideSeconds without a touch or key press.
GtkWidget* setupHotspotScreen(LinuxSetupHotspot& hotspot, int hideSeconds);

}  // namespace lv
