// Device management of the player model: the Linux start-up chain, the one-time wiring of the
// device services' hooks, and the 30-second management tick that drives them.
#include <glib.h>

#include <iostream>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "core/state_error.hpp"
#include "core/text.hpp"
#include "core/time_limit.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_network.hpp"
#include "services/linux_ota.hpp"
#include "services/linux_remote_view.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "services/linux_telemetry.hpp"
#include "services/mqtt_client_service.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/startup_chain_step.hpp"

namespace lv {

namespace {

constexpr const char* kLinuxPendingTriggersKey = "linux_pending_triggers";
constexpr const char* kLinuxDeferredContentKey = "linux_deferred_content";
constexpr const char* kLastUpdateResultKey = "linux_last_update_result";
constexpr Millis kManagementPeriod{30000};
constexpr int64_t kManagedUpdateSpacingMicros = 3'600'000'000;
constexpr size_t kUpdaterErrorLength = 300;

void console(const std::string& line) { std::cout << line << std::endl; }

// A stored JSON object (or a stored null) for the key; none for a missing key and on any
// failure, when an unreadable value is removed too.
std::optional<std::optional<json>> storedObject(const std::string& key) {
  try {
    auto& preferences = Preferences::instance();
    if (!preferences.containsKey(key)) return std::optional<json>();
    auto text = preferences.getString(key);
    auto value = text ? parseJson(*text) : std::nullopt;
    if (value && value->is_null()) return std::optional<json>();
    if (value && value->is_object()) return std::optional<json>(*value);
    preferences.removeUnreadable(key);
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ordered_json contentUpdateInterval() {
  const auto& values = LinuxConfiguration::instance().values;
  auto it = values.find("content_update_interval");
  return it != values.end() && it->is_object() ? *it : ordered_json::object();
}

}  // namespace

Future<void> MqttViewModel::_linuxLog(const std::string& message, const std::string& level) {
  return LinuxDiagnostics::instance().record(message, level);
}

bool MqttViewModel::_linuxPaired() const {
  if (paired != true || !pairingResponse || !pairingResponse->is_object()) return false;
  auto it = pairingResponse->find("paired");
  return it != pairingResponse->end() && *it == true;
}

// ---------------------------------------------------------------- start-up chain

Task<void> MqttViewModel::_initializeBasedOnPlatform() { co_await getDataForLinux(); }

Task<void> MqttViewModel::getDataForLinux() {
  co_await startupChainStep("device management", _startLinuxManagement());
  try {
    ordered_json facts = co_await _collectLinuxSystemInfo();
    _applyLinuxSystemInfo(facts);
    _updateLinuxDisplayInfo();
    for (auto it = facts.begin(); it != facts.end(); ++it) console(it.key() + ": " + textForm(it.value()));
  } catch (const std::exception& e) {
    console(std::string("Linux system info collection failed: ") + e.what());
  }
  _fetchCurrentLocation();
  if (disposed_) co_return;
  if (!playerCode.empty())
    co_await _restoreSessionFromStorage();
  else
    co_await _checkPairingStatus();
}

// ---------------------------------------------------------------- hooks

Task<void> MqttViewModel::_startLinuxManagement() {
  auto& configuration = LinuxConfiguration::instance();
  configuration.onLog = [](const std::string& message, const std::string& level) { (void)_linuxLog(message, level); };

  service.onBackOnline = [this] {
    _reannouncePlaying();
    _deliverOwedContentAnswers();  // what fell due while the broker was away
  };
  service.onDataSavingMode = []() -> std::optional<bool> {
    ordered_json interval = contentUpdateInterval();
    return interval.value("data_saving_mode", ordered_json(false)) == true;
  };

  configuration.onAcknowledgement = [this](const ordered_json& acknowledgement) {
    if (!playerCode.empty() && service.isConnected()) service.publishSyncAck(playerCode, encodeJson(acknowledgement));
  };
  co_await configuration.start();
  if (disposed_) co_return;

  MqttClientService* transport = &service;
  remoteView->isEnabled = [this] { return _linuxPaired() && service.isConnected(); };
  remoteView->publish = [transport](const std::string& topic, const std::string& text, bool retain) {
    if (endsWith(topic, "/events"))
      transport->publishMessage(topic, std::vector<std::uint8_t>(text.begin(), text.end()));
    else
      transport->publish(topic, text, MqttQos::atMostOnce, retain);
  };
  remoteView->onLog = _linuxLog;
  remoteView->back = [] { return KioskCampaignService::instance().requestBack(); };

  auto& ota = LinuxOta::instance();
  ota.onLog = _linuxLog;
  ota.onChanged = [this] { spawn(_publishLinuxOtaReport(true), "MqttViewModel::_publishLinuxOtaReport"); };
  (void)ota.load();

  auto& network = LinuxNetwork::instance();
  network.onLog = _linuxLog;
  network.onChanged = [this] { spawn(_publishLinuxNetworkReport(true), "MqttViewModel::_publishLinuxNetworkReport"); };
  LinuxSetupHotspot::instance().onLog = _linuxLog;

  LinuxRemoteView* bridge = remoteView.get();
  service.onRemoteCommand = [bridge](const std::string& topic, const std::string& payload, bool retained) {
    bridge->receive(topic, payload, retained);
  };

  auto& interactivity = LinuxInteractivity::instance();
  interactivity.onLog = _linuxLog;
  auto& kiosk = KioskCampaignService::instance();
  interactivity.kioskShowing = [] { return KioskCampaignService::instance().showing(); };
  if (kioskListener_) kiosk.removeListener(kioskListener_);
  kioskListener_ = kiosk.addListener([] {
    if (KioskCampaignService::instance().showing()) LinuxInteractivity::instance().yieldToKiosk();
  });
  interactivity.allowed = [this](const json& item) { return _interactivityAllowed(item); };
  co_await interactivity.start();
  if (disposed_) co_return;

  if (auto triggers = storedObject(kLinuxPendingTriggersKey)) pendingTriggers = *triggers;
  if (auto content = storedObject(kLinuxDeferredContentKey)) deferredContent = *content;

  if (!managementTimer) {
    managementTimer = spreadPeriodic(kManagementPeriod, [this] {
      if (managementRunning) return;
      spawn(_linuxManagementTick(), "MqttViewModel::_linuxManagementTick");
    });
  }
}

void MqttViewModel::_unhookLinuxManagement() {
  auto& ota = LinuxOta::instance();
  ota.onChanged = nullptr;
  auto& network = LinuxNetwork::instance();
  network.onChanged = nullptr;
  auto& interactivity = LinuxInteractivity::instance();
  interactivity.allowed = nullptr;
  if (kioskListener_) KioskCampaignService::instance().removeListener(kioskListener_);
  kioskListener_ = 0;
}

// ---------------------------------------------------------------- tick

Task<void> MqttViewModel::_linuxManagementTick() {
  if (managementRunning) co_return;
  managementRunning = true;
  std::exception_ptr failure;
  try {
    co_await _managementSteps();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _debugLog("Linux management: " + describeError(failure));
  managementRunning = false;
}

// Each step stands on its own: one that fails (an unreadable status file, a report that cannot
// be built) is logged and the steps after it still run, so held content and triggers are
// released whatever else goes wrong.
Task<void> MqttViewModel::_managementSteps() {
  const bool isPaired = _linuxPaired();
  auto failed = [this](std::exception_ptr e) { _debugLog("Linux management: " + describeError(e)); };
  try {
    (void)LinuxSetupHotspot::instance().tick(playerCode, service.isConnected(), isPaired);
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    if (!playerCode.empty()) co_await remoteView->start(playerCode);
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    deviceInfo["capabilities"] = _linuxCapabilities();
  } catch (...) {
    failed(std::current_exception());
  }
  if (isPaired) {
    try {
      co_await _publishLinuxOtaReport();
    } catch (...) {
      failed(std::current_exception());
    }
    try {
      if (_linuxPaired()) co_await _publishLinuxNetworkReport();
    } catch (...) {
      failed(std::current_exception());
    }
  }
  try {
    co_await _refreshLinuxNetworkInfo();
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    if (isPaired && !playerCode.empty() && service.isConnected()) co_await _flushDiagnostics();
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    co_await _logManagedUpdateStatus();
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    if (isPaired) co_await _reportTelemetry();
  } catch (...) {
    failed(std::current_exception());
  }
  try {
    if (isPaired) co_await _runManagedUpdate();
  } catch (...) {
    failed(std::current_exception());
  }

  auto& configuration = LinuxConfiguration::instance();
  try {
    if (isPaired && pendingTriggers) {
      bool allowed = co_await configuration.allowsDownload(false);
      bool ready = false;
      if (allowed) ready = co_await LinuxInteractivity::instance().prepareMedia();
      if (ready && pendingTriggers) {
        json triggers = *pendingTriggers;
        _sendContentSynced(triggers);
        pendingTriggers.reset();
        Preferences::instance().remove(kLinuxPendingTriggersKey);
      }
    }
  } catch (...) {
    failed(std::current_exception());
  }
  if (isPaired && deferredContent) {
    bool allowed = co_await configuration.allowsDownload(false);
    if (allowed && deferredContent) {
      // Replayed from its stored text, which the intake reads off the main loop when it is large.
      std::optional<std::string> stored = Preferences::instance().getString(kLinuxDeferredContentKey);
      std::string text = stored ? std::move(*stored) : encodeJson(*deferredContent);
      releaseOffLoop(std::move(*deferredContent));
      deferredContent.reset();
      co_await _handleIncomingMessage(shareText(std::move(text)));
      if (!deferredContent) Preferences::instance().remove(kLinuxDeferredContentKey);
    }
  }
}

// Hands the spooled incident records to the session on the player's command topic, at least
// once like the player's other records (they leave the spool as soon as they are handed over);
// a record the session did not take stays spooled for the next tick.
Task<void> MqttViewModel::_flushDiagnostics() {
  std::string code = playerCode;
  LinuxDiagnostics::SendHook send = [this, code](const std::string& record) {
    return service.publish(code, record, MqttQos::atLeastOnce, false);
  };
  LinuxDiagnostics::ConnectedHook connected = [this] { return service.isConnected(); };
  Future<void> flushed = LinuxDiagnostics::instance().flush(std::move(send), std::move(connected));
  co_await flushed;
}

// The updater's status file, logged once per new content (a text that does not read as a
// status too); a file that cannot be read is told once, until it can be read or is gone.
Task<void> MqttViewModel::_logManagedUpdateStatus() {
  std::string file = joinPath(Paths::get().packageStateDir, "update-status.json");
  const bool toldUnreadable = updateStatusUnreadable;
  updateStatusUnreadable = false;
  if (!fileExists(file)) co_return;
  auto text = readFileText(file);
  if (!text) {
    updateStatusUnreadable = true;
    if (toldUnreadable) co_return;
    throw std::runtime_error("Cannot read " + file);
  }
  auto& preferences = Preferences::instance();
  if (preferences.getString(kLastUpdateResultKey) == *text) co_return;
  auto status = parseJson(*text);
  if (!status || !status->is_object()) {
    // Marked as seen, so the same bad text is reported once, not on every tick until it changes.
    preferences.setString(kLastUpdateResultKey, *text);
    throw std::runtime_error("FormatException: " + file + " is not a JSON object");
  }
  std::string state = textForm(status->value("status", json()));
  std::string version = textForm(status->value("version", json()));
  co_await _linuxLog("Managed update " + state + ": " + version, state == "rolled_back" ? "error" : "info");
  preferences.setString(kLastUpdateResultKey, *text);
}

Task<void> MqttViewModel::_reportTelemetry() {
  if (playerCode.empty() || !service.isConnected()) co_return;
  if (contentUpdateInterval().value("data_saving_mode", ordered_json(false)) == true) co_return;
  ordered_json sample = co_await telemetry->sample();
  ordered_json message = ordered_json::object();
  message["action"] = "resource_usage";
  message["resourceUsage"] = sample;
  message["sender"] = "Linux";
  service.publish(playerCode, encodeJson(message), MqttQos::atMostOnce, false);

  const ordered_json& memory = sample.at("memory");
  double used = memory.at("used").get<double>();
  double free = memory.at("free").get<double>();
  ordered_json memoryInformation = ordered_json::object();
  memoryInformation["total_memory"] = used + free;
  memoryInformation["used_memory"] = used;
  memoryInformation["available_memory"] = free;
  deviceInfo["memory_information"] = memoryInformation;
  deviceInfo["cpu_information"]["count_cores"] = g_get_num_processors();
  if (sample.contains("cpu")) deviceInfo["cpu_usage"] = textForm(sample["cpu"].at("usedPercent"));
}

// At most one managed updater run an hour, inside the download policy.
Task<void> MqttViewModel::_runManagedUpdate() {
  auto& configuration = LinuxConfiguration::instance();
  if (configuration.values.value("apply_app_updates", ordered_json(false)) != true || !service.isConnected()) co_return;
  if (lastManagedUpdateAt && Clock::instance().monotonicMicros() - *lastManagedUpdateAt < kManagedUpdateSpacingMicros)
    co_return;
  if (!co_await configuration.allowsDownload()) co_return;
  lastManagedUpdateAt = Clock::instance().monotonicMicros();
  std::optional<std::string> output;
  std::string failure;
  try {
    ProcessResult result =
        co_await LinuxOta::instance().exclusiveUpdate(false, std::nullopt, std::nullopt, LinuxOta::kApprovedRunLimit);
    if (result.exitCode != 0) throw StateError(utf16Prefix(result.stderrText, kUpdaterErrorLength));
    output = trim(result.stdoutText);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (output)
    co_await _linuxLog("Player update: " + *output, "info");
  else
    co_await _linuxLog("Player update failed: " + failure, "error");
}

}  // namespace lv
