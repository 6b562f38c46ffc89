#include "provider/main_provider.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "core/spread.hpp"
#include "platform/first_window_paint.hpp"
#include "platform/keyboard_focus_keeper.hpp"
#include "platform/warm_web_process.hpp"
#include "platform/web_view.hpp"
#include "provider/orderly_exit.hpp"
#include "provider/screen_changes.hpp"
#include "provider/service_wiring.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_playback_gate.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/debug_log.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "views/root_screens.hpp"
#include "widgets/linux_configured_surface.hpp"
#include "widgets/linux_kiosk_surface.hpp"
#include "widgets/linux_plugin_host.hpp"
#include "widgets/linux_trigger_surface.hpp"

namespace lv {

namespace {
bool offHoursApplies(MqttState s) {
  return s == MqttState::campaignScreen || s == MqttState::playlistScreen || s == MqttState::noContent;
}

// A whole number of MiB above 0 from the environment variable `name`, else `fallback`; in KiB.
long mibSettingKiB(const char* name, long fallback) {
  const char* text = g_getenv(name);
  char* end = nullptr;
  const long mib = text ? std::strtol(text, &end, 10) : 0;
  const bool given = text && *text && end && *end == '\0' && mib > 0 && mib < (1L << 30);
  return (given ? mib : fallback) * 1024;
}

// A zone's warm web process takes page after page and grows with every page it has held; past
// this much memory of its own it is replaced, and the zone's next page starts in the new
// process while the old one ends with the page it holds. "LUMENVIA_WEB_PROCESS_LIMIT_MIB" sets
// another limit.
constexpr long kWebProcessLimitMiB = 256;
// A page whose web process holds this much memory while it shows takes memory without end (a
// page holds a few hundred MiB at most): the process is ended and the page counts as failed,
// before the device runs out of memory. "LUMENVIA_WEB_PROCESS_END_MIB" sets another bound.
constexpr long kWebProcessEndMiB = 1536;
// Pages keep the files they make (Blobs) in the engine's network process, which no page's bound
// counts: past this much memory it is ended and starts again with the next request, the files
// pages held there gone. "LUMENVIA_NETWORK_PROCESS_END_MIB" sets another bound.
constexpr long kNetworkProcessEndMiB = 1024;
}  // namespace

void setWebEngineBounds() {
  WebEngine::networkProcessEndMiB = mibSettingKiB("LUMENVIA_NETWORK_PROCESS_END_MIB", kNetworkProcessEndMiB) / 1024;
}

MqttProvider::MqttProvider() {
  shortcut_.attach();
  WarmWebProcess::limitKiB = mibSettingKiB("LUMENVIA_WEB_PROCESS_LIMIT_MIB", kWebProcessLimitMiB);
  WebViewController::processEndKiB = mibSettingKiB("LUMENVIA_WEB_PROCESS_END_MIB", kWebProcessEndMiB);
  setWebEngineBounds();
  // The gate follows working hours, triggers and kiosk pages before the first video opens.
  LinuxPlaybackGate::instance();
  // Before the model's first timer: the calls of players started together drift apart.
  static RandomSpread spread;
  Spread::setInstance(&spread);
  // The model is created with the first build, before the first frame.
  service_ = std::make_unique<MqttClientService>();
  model_ = std::make_unique<MqttViewModel>(*service_);
  screenChanges_ = std::make_unique<ScreenChanges>(*model_);
  // Before the first build: the zone loops of the screens copy the installed hooks.
  wiring_ = std::make_unique<ServiceWiring>(*model_);
  orderlyExit_ = std::make_unique<OrderlyExit>(*service_);
  model_->onCampaignMediaReady = [this](const MediaItem& ready) { prepareCampaignPictures(ready); };
  build();
  // Before the first frame the root screen is in no window, so a focus request then goes nowhere.
  afterFirstWindowPaint([keeper = std::weak_ptr<KeyboardFocusKeeper>(focusKeeper_)] {
    if (auto k = keeper.lock()) k->start();
  });
}

// The campaign to show next fills the state screen's area, as the downloading screen does now.
void MqttProvider::prepareCampaignPictures(const MediaItem& ready) {
  const auto& response = model_->campaigns;
  if (!response || !response->data || !response->data->playerCampaigns || !screenSlot_) return;
  const CampaignList& campaigns = *response->data->playerCampaigns;
  if (campaigns.empty()) return;
  const int index = std::clamp(model_->campaignIndex, 0, static_cast<int>(campaigns.size()) - 1);
  if (!campaigns[index]) return;
  firstPictures_.follow(campaigns[index], gtk_widget_get_allocated_width(screenSlot_),
                        gtk_widget_get_allocated_height(screenSlot_));
  firstPictures_.itemReady(ready);
}

MqttProvider::~MqttProvider() {
  focusKeeper_.reset();
  modelListener_.reset();
  hotspotListener_.reset();
  // The screens below listen to the model and call it: they go before it.
  if (focus_) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(focus_));
    for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
    g_list_free(kids);
  }
  configuredSurface_ = nullptr;
  kioskSurface_ = nullptr;
  screenSlot_ = nullptr;
  shortcut_.dispose();
  if (model_) model_->onCampaignMediaReady = nullptr;
  orderlyExit_.reset();
  wiring_.reset();
  if (model_) model_->dispose();
}

void MqttProvider::build() {
  GtkWidget* focus = gtk_event_box_new();
  focus_ = focus;
  gtk_widget_set_name(focus, "MqttProvider");
  gtk_widget_set_can_focus(focus, TRUE);
  gtk_widget_add_events(focus, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(focus, "key-press-event", G_CALLBACK(&MqttProvider::onKeyPress), this);
  g_signal_connect(focus, "button-release-event", G_CALLBACK(&MqttProvider::onButtonRelease), this);

  screenSlot_ = gtk_event_box_new();
  gtk_widget_set_name(screenSlot_, "StateScreen");
  kioskSurface_ = new LinuxKioskSurface(model_->state, screenSlot_);
  GtkWidget* kiosk = kioskSurface_->widget();
  GtkWidget* trigger = makeView<LinuxTriggerSurface>(kiosk);
  GtkWidget* plugins = makeView<LinuxPluginHost>(trigger);
  configuredSurface_ = new LinuxConfiguredSurface(plugins, offHoursApplies(model_->state));
  gtk_container_add(GTK_CONTAINER(focus), configuredSurface_->widget());
  adopt(focus);

  modelListener_ = ListenerHandle(*screenChanges_, [this] { onModelChanged(); });
  hotspotListener_ = ListenerHandle(LinuxSetupHotspot::instance(), [this] { showScreen(); });
  showScreen();
  // Key presses reach the handler above only from a focus at or below it.
  focusKeeper_ = std::make_shared<KeyboardFocusKeeper>(focus);
}

void MqttProvider::onModelChanged() { showScreen(); }

void MqttProvider::showScreen() {
  MqttState state = model_->state;
  if (kioskSurface_) kioskSurface_->setState(state);
  bool hotspot = LinuxSetupHotspot::instance().hotspot.has_value();
  if (shownState_ && *shownState_ == state && hotspot == hotspotShown_) return;
  GtkWidget* screen = _linuxScreen(state);
  if (configuredSurface_) configuredSurface_->setEnforceOffHours(offHoursApplies(state));
  shownState_ = state;
  hotspotShown_ = hotspot;
  replaceChild(GTK_CONTAINER(screenSlot_), screen);
  gtk_widget_show_all(widget());
}

GtkWidget* MqttProvider::_linuxScreen(MqttState state) {
  auto& h = LinuxSetupHotspot::instance();
  if (h.hotspot) return setupHotspotScreen(h, 60);
  return _getScreenForState(state);
}

GtkWidget* MqttProvider::_getScreenForState(MqttState state) {
  if (!lastState_ || *lastState_ != state) {
    debugLog("MqttProvider", "state -> " + mqttStateText(state) + " (was " +
                                 (lastState_ ? mqttStateText(*lastState_) : std::string("null")) + ")");
    lastState_ = state;
  }
  return rootScreenForState(state, *model_, *screenChanges_);
}

gboolean MqttProvider::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  // A held key repeats as further presses without a release: those pass on untouched. The
  // keyboard itself tells them apart, as a page under the pointer keeps the releases it gets.
  if (!HardwareKeyboard::takeFirstPress(*event)) return FALSE;
  return LinuxInteractivity::instance().key(logicalKeyLabel(event->keyval)) ? TRUE : FALSE;
}

gboolean MqttProvider::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<MqttProvider*>(self)->_onTap(event->x_root, event->y_root);
  return FALSE;
}

void MqttProvider::_onTap(double x, double y) {
  std::cout << "Touched at position: Offset(" << x << ", " << y << ")" << std::endl;
}

}  // namespace lv
