// The player model as a whole: construction, the three start-up chains, the subscription of the
// player's topics with the services that need the player code, and disposal.
#include "view_models/mqtt_view_model.hpp"

#include <iostream>

#include "core/spread.hpp"
#include "core/text.hpp"
#include "platform/first_window_paint.hpp"
#include "platform/reachability.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_plugins.hpp"
#include "services/linux_pop.hpp"
#include "services/linux_remote_view.hpp"
#include "services/linux_telemetry.hpp"
#include "services/mqtt_client_service.hpp"
#include "services/on_demand_state.hpp"
#include "services/player_attributes.hpp"
#include "services/proof_screenshots.hpp"
#include "utils/ad_frequency.hpp"
#include "utils/constants.hpp"
#include "utils/debug_log.hpp"
#include "utils/startup_stages.hpp"
#include "view_models/startup_chain_step.hpp"
#include "view_models/system_apply_settings_vm.hpp"

namespace lv {

namespace {
void cancelTimer(TimerPtr& timer) {
  if (!timer) return;
  timer->cancel();
  timer.reset();
}
}  // namespace

MqttViewModel::MqttViewModel(MqttClientService& s)
    : service(s),
      remoteView(std::make_unique<LinuxRemoteView>()),
      telemetry(std::make_unique<LinuxTelemetry>()),
      deviceSettings(std::make_unique<DeviceSettingsViewModel>()),
      deviceInfo(deviceInfoMap()),
      onDemand(std::make_unique<OnDemandState>()),
      lastWatchdogTick(Clock::instance().now()),
      lastStatusRepublish(Clock::instance().monotonicMicros()),
      lastContentRequest(Clock::instance().monotonicMicros()) {
  lastMessageListener_ = service.lastMessage.addListener([this] { _updateMessage(); });
  service.onMessage = [this](SharedText payload) {
    spawn(_handleIncomingMessage(std::move(payload)), "MqttViewModel::_handleIncomingMessage");
  };
  service.onKioskMessage = [](SharedText payload) {
    (void)KioskCampaignService::instance().handleMessage(std::move(payload));
  };

  // The three start-up chains read the system's services, start programs, load the stored
  // session and connect: the first screen needs none of it, so in the player window they start
  // once that screen is painted (the model itself exists before the first frame).
  afterFirstWindowPaint([this, alive = std::weak_ptr<bool>(lifeToken_)] {
    if (alive.expired() || disposed_) return;
    markStartupStage("player model started");
    spawn(fetchAllInfo(), "MqttViewModel::fetchAllInfo");
    spawn(_initializeBasedOnPlatform(), "MqttViewModel::_initializeBasedOnPlatform");
    spawn(_monitorConnectivity(), "MqttViewModel::_monitorConnectivity");
  });
}

MqttViewModel::~MqttViewModel() {
  if (!disposed_) dispose();
  service.lastMessage.removeListener(lastMessageListener_);
  // Nothing may call into a model that is gone.
  service.onMessage = nullptr;
  service.onKioskMessage = nullptr;
  service.onBackOnline = nullptr;
  service.onRemoteCommand = nullptr;
  service.onDataSavingMode = nullptr;
  auto& configuration = LinuxConfiguration::instance();
  configuration.onAcknowledgement = nullptr;
  _unhookLinuxManagement();
  auto& plugins = LinuxPlugins::instance();
  plugins.publish = nullptr;
  plugins.isConnected = nullptr;
}

void MqttViewModel::setState(MqttState s) { state = s; }

void MqttViewModel::_debugLog(const std::string& message) { (void)debugLog("MqttViewModel", message); }

void MqttViewModel::publishMessage(const std::string& topic, const std::string& payload) {
  if (trim(topic).empty()) {
    std::cout << "MQTT_LOGS:: Cannot publish - topic is empty" << std::endl;
    return;
  }
  service.publish(topic, payload);
}

Task<void> MqttViewModel::_monitorConnectivity() {
  (void)AdPlayCounter::instance().load();
  (void)launch(retryQueuedAdProofOfPlay());

  co_await startupChainStep("stored content", _loadStoredJsonObj());
  co_await startupChainStep("stored pairing state", getStoredState());
  co_await startupChainStep("stored pairing answer", [](MqttViewModel* self) -> Task<void> {
    (void)co_await self->retrieveStoredResponse();
  }(this));
  co_await startupChainStep("stored device record", loadDeviceInfoFromSharedPreferences());
  if (disposed_) co_return;

  bool reachable = co_await Reachability::instance().current();
  if (disposed_) co_return;
  if (reachable) co_await startupChainStep("first connectivity", _handleConnectivityChange(true));
  if (disposed_) co_return;

  reachabilitySubscription_ = Reachability::instance().subscribe([this](bool online) {
    spawn(_handleConnectivityChange(online), "MqttViewModel::_handleConnectivityChange");
  });

  _startPresenceWatchdog();

  cancelTimer(pairingRefreshTimer);
  pairingRefreshTimer = spreadPeriodic(Millis(30000), [this] {
    if (!playerCode.empty()) spawn(_checkPairingStatus(true), "MqttViewModel::_checkPairingStatus");
  });
}

void MqttViewModel::subsibeMessage(const std::string& code) {
  if (trim(code).empty()) {
    std::cout << "MQTT_LOGS:: Cannot subscribe - topic is empty" << std::endl;
    return;
  }
  // The topics stay subscribed for the whole MQTT session (the client renews them after an
  // automatic reconnection). Subscribing again would make the broker resend every retained
  // message. Without a connection there is nothing to subscribe on: the next session that comes
  // up subscribes then.
  bool newSession = service.isConnected() && (code != subscribedCode_ || service.sessionId() != subscribedSession_);
  // The services that need the code run on their own timers and reach the CMS without the
  // broker: they start once per code and run on across outages and reconnections.
  bool newCode = code != servicesCode_;
  if (!newSession && !newCode) return;

  if (newSession) {
    service.subscribe(code, true);
    service.subscribe(code + "/remote");
    service.subscribe(code + "/remote/v2/command", true);
    service.subscribe(code + "/kiosk", true);
    service.subscribe(code + "/plugins", true);
    service.subscribe(code + "/attrs", true);
    subscribedCode_ = code;
    subscribedSession_ = service.sessionId();
  }

  (void)PlayerAttributes::instance().load();

  MqttClientService* transport = &service;
  auto publishOnPlayerTopic = [transport, code](const std::string& text) {
    transport->publish(code, text, MqttQos::atMostOnce, false);
  };
  auto isConnected = [transport] { return transport->isConnected(); };
  auto& plugins = LinuxPlugins::instance();
  plugins.publish = publishOnPlayerTopic;
  plugins.isConnected = isConnected;

  _wireAppSdk();
  if (newCode) KioskCampaignService::instance().start(code);
  if (newSession) {
    _startContentSyncLoop();
    _askForContentIfOwed();
  }
  if (newCode) {
    servicesCode_ = code;
    (void)LinuxPop::instance().start(isConnected, code, publishOnPlayerTopic);
    (void)ProofScreenshots::instance().start(code, CallbackScreenCapture([this] { return _captureScreenshotForLinux(); }));
  }
  (void)remoteView->start(code);
}

void MqttViewModel::dispose() {
  disposed_ = true;
  lifeToken_.reset();
  setMqttConnecting(false);  // a connect still under way ends without this model
  remoteView->close();
  cancelTimer(managementTimer);
  cancelTimer(campaignTimer);
  cancelTimer(contentSyncTimer);
  cancelTimer(playlistTimer);
  cancelTimer(remoteViewFrameTimer);
  cancelTimer(pairingRefreshTimer);
  cancelTimer(recoveryTimer);
  cancelTimer(pairingPollTimer);
  cancelTimer(watchdogTimer);
  cancelTimer(reconnectRetryTimer);
  cancelTimer(pairingRecheckTimer_);
  cancelTimer(locationTimer);
  if (reachabilitySubscription_) {
    Reachability::instance().unsubscribe(reachabilitySubscription_);
    reachabilitySubscription_ = 0;
  }
}

}  // namespace lv
