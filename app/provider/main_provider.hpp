// The root screen: creates the MQTT transport and the player model, wraps the state's screen
// in the layers of the other subsystems, feeds key presses to the interactivity engine and
// shows the screen that belongs to the model's state.
#pragma once

#include <memory>
#include <optional>

#include "core/notifier.hpp"
#include "platform/hardware_keyboard.hpp"
#include "services/linux_maintenance_shortcut.hpp"
#include "utils/mqtt_state.hpp"
#include "views/campaign_view/first_pictures.hpp"
#include "views/view.hpp"

namespace lv {

class MqttClientService;
class MqttViewModel;
class LinuxConfiguredSurface;
class LinuxKioskSurface;
class ServiceWiring;
class KeyboardFocusKeeper;
class OrderlyExit;
class ScreenChanges;

// Bounds of the web engine that hold only when set before it starts (the memory of its network
// process): the entry point sets them before it starts the engine, the root again for an
// engine it starts itself.
void setWebEngineBounds();

class MqttProvider : public View {
 public:
  MqttProvider();
  ~MqttProvider() override;

  MqttViewModel& model() { return *model_; }
  MqttClientService& service() { return *service_; }
  // The state currently shown (null before the first build).
  std::optional<MqttState> lastState() const { return lastState_; }
  LinuxKioskSurface* kioskSurface() const { return kioskSurface_; }

 private:
  void build();
  void onModelChanged();
  void prepareCampaignPictures(const MediaItem& ready);
  void showScreen();
  GtkWidget* _linuxScreen(MqttState state);
  GtkWidget* _getScreenForState(MqttState state);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  void _onTap(double x, double y);

  std::unique_ptr<MqttClientService> service_;
  std::unique_ptr<MqttViewModel> model_;
  // The model's changes, once per turn of the loop: what the root screen and the screens follow.
  std::unique_ptr<ScreenChanges> screenChanges_;
  std::unique_ptr<ServiceWiring> wiring_;  // gone before the model
  std::unique_ptr<OrderlyExit> orderlyExit_;  // SIGTERM; gone before the transport
  LinuxMaintenanceShortcut shortcut_;
  std::optional<MqttState> lastState_;
  campaign_view::FirstPictures firstPictures_;
  std::optional<MqttState> shownState_;
  bool hotspotShown_ = false;
  GtkWidget* focus_ = nullptr;       // the root screen's own widget
  GtkWidget* screenSlot_ = nullptr;  // holds the state's screen
  LinuxConfiguredSurface* configuredSurface_ = nullptr;  // the outermost layer (owned by its widget)
  LinuxKioskSurface* kioskSurface_ = nullptr;            // owned by its widget
  std::shared_ptr<KeyboardFocusKeeper> focusKeeper_;
  ListenerHandle modelListener_;
  ListenerHandle hotspotListener_;
};


}  // namespace lv
