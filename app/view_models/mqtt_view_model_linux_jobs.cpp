// Device management of the player model: the signed status reports of the update and network
// jobs, the two signed job commands from the CMS, and the interactivity gate.
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "models/compaign_model.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_network.hpp"
#include "services/linux_ota.hpp"
#include "services/linux_remote_view.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/job_freshness.hpp"
#include "view_models/interactivity_gate.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {
constexpr int64_t kNetworkReportResignMicros = 900'000'000;
// When the last accepted job command of each kind was issued (Unix milliseconds as text).
constexpr const char* kLastOtaIssuedKey = "linux_ota_last_issued";
constexpr const char* kLastNetworkIssuedKey = "linux_network_last_issued";

// None when the verified command may run (and it then counts as the last accepted one of its
// kind); else why it is refused.
std::optional<std::string> acceptFreshJob(const json& payload, const char* lastIssuedKey) {
  auto& preferences = Preferences::instance();
  std::optional<WallTime> last;
  if (auto stored = preferences.getString(lastIssuedKey)) {
    try {
      last = fromMillis(std::stoll(*stored));
    } catch (const std::exception&) {
      // An unreadable value holds nothing back; the next accepted job replaces it.
    }
    if (last && !plausibleJobIssue(*last)) last.reset();
  }
  if (auto reason = staleJobReason(payload, last)) return reason;
  std::optional<WallTime> issued = jobIssuedAtOf(payload);
  if (issued && plausibleJobIssue(*issued) && (!last || *issued > *last))
    preferences.setString(lastIssuedKey, std::to_string(toMicros(*issued) / 1000));
  return std::nullopt;
}
}  // namespace

// ---------------------------------------------------------------- signed reports

Task<void> MqttViewModel::_publishLinuxOtaReport(bool force) {
  if (playerCode.empty()) co_return;
  std::string failure;
  try {
    ordered_json report =
        co_await LinuxOta::instance().report(playerCode, LinuxConfiguration::instance().managedUpdates());
    std::string text = encodeJson(report);
    if (force || text != lastOtaReportText || !signedOtaReport) co_await _signAndPublishReport(report, true, text);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) _debugLog("Linux update report: " + failure);
}

Task<void> MqttViewModel::_publishLinuxNetworkReport(bool force) {
  if (playerCode.empty()) co_return;
  std::string failure;
  try {
    ordered_json report = co_await LinuxNetwork::instance().report(playerCode);
    std::string fingerprint = LinuxNetwork::fingerprint(report);
    bool fresh = networkReportSignedAt && Clock::instance().monotonicMicros() - *networkReportSignedAt < kNetworkReportResignMicros;
    bool unchanged = fingerprint == lastNetworkFingerprint && signedNetworkReport && fresh;
    if (force || !unchanged) co_await _signAndPublishReport(report, false, fingerprint);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) _debugLog("Linux network report: " + failure);
}

// Has the adapter sign the report; on a signed map, keeps it and publishes the device record.
// changeKey: the report's text (update) or fingerprint (network) that was signed.
Task<void> MqttViewModel::_signAndPublishReport(ordered_json report, bool update, std::string changeKey) {
  report["reported"] = nowMillis();
  OtaReply reply = co_await remoteView->signOta(encodeJson(report));
  if (!reply.payload || !reply.payload->is_object()) co_return;
  ordered_json signedMap = ordered_json::parse(encodeJson(*reply.payload));
  if (update) {
    lastOtaReportText = changeKey;
    signedOtaReport = signedMap;
  } else {
    lastNetworkFingerprint = changeKey;
    networkReportSignedAt = Clock::instance().monotonicMicros();
    signedNetworkReport = signedMap;
  }
  _updateLinuxDisplayInfo();
  deviceInfo["action"] = "player_details";
  deviceInfo["capabilities"] = _linuxCapabilities();
  if (_linuxPaired() && service.isConnected())
    service.publish(playerCode, encodeJson(deviceInfo), MqttQos::atMostOnce, false);
}

// ---------------------------------------------------------------- signed job commands

Task<void> MqttViewModel::_handleLinuxOtaCommand(json message) {
  OtaReply reply = co_await remoteView->verifyOta(message);
  if (!reply.payload) {
    co_await _linuxLog("Player update request rejected: " + reply.rejection.value_or("rejected"), "warning");
    co_return;
  }
  if (auto stale = acceptFreshJob(*reply.payload, kLastOtaIssuedKey)) {
    co_await _linuxLog("Player update request rejected: " + *stale, "warning");
    co_return;
  }
  co_await LinuxOta::instance().run(*reply.payload, LinuxConfiguration::instance().managedUpdates());
}

Task<void> MqttViewModel::_handleLinuxNetworkCommand(json message) {
  OtaReply reply = co_await remoteView->verifyNetwork(message);
  if (!reply.payload) {
    co_await _linuxLog("Network change request rejected: " + reply.rejection.value_or("rejected"), "warning");
    co_return;
  }
  if (auto stale = acceptFreshJob(*reply.payload, kLastNetworkIssuedKey)) {
    co_await _linuxLog("Network change request rejected: " + *stale, "warning");
    co_return;
  }
  co_await LinuxNetwork::instance().run(*reply.payload);
}

// ---------------------------------------------------------------- interactivity gate

bool MqttViewModel::_interactivityAllowed(const json& item) {
  if (!LinuxConfiguration::instance().scheduleActive) return false;
  if (!_linuxPaired() || playerCode.empty()) return false;
  try {
    return triggerItemAllowed(item, [this](const std::vector<Restriction>& list) { return checkRestrictions(list); });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace lv
