// Device and service commands of the dispatcher (diagnostic upload, reboot, settings, player
// deletion and the hand-overs to services), the content-sync loop and the page SDK hooks.
#include <glib.h>

#include <iostream>
#include <stdexcept>

#include "core/after_next_frame.hpp"
#include "core/clock.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_plugins.hpp"
#include "services/mqtt_client_service.hpp"
#include "services/player_attributes.hpp"
#include "services/proof_screenshots.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/system_apply_settings_vm.hpp"

namespace lv {

namespace {

constexpr const char* kDebugLogName = "lumenvia_debug.log";
constexpr const char* kUploadPath = "player-diagnostics/upload";
constexpr long long kUploadSendMs = 60'000;
constexpr long long kUploadReceiveMs = 30'000;
constexpr Millis kContentSyncPeriod{30'000};

// The command's "data", in place: a command may carry tens of MiB, and copying and freeing
// them would hold the main loop up.
const json& dataOf(const json& message) {
  static const json none;
  auto it = message.find("data");
  return it == message.end() ? none : *it;
}

// The value at a path of keys as text; "" when a step is missing, not a map, or null.
template <typename J>
std::string textAt(const J& root, std::initializer_list<const char*> path) {
  const J* node = &root;
  for (const char* key : path) {
    if (!node->is_object()) return "";
    auto it = node->find(key);
    if (it == node->end()) return "";
    node = &*it;
  }
  return node->is_null() ? "" : textForm(*node);
}

bool answerSaysPaired(const std::optional<json>& answer) {
  if (!answer || !answer->is_object()) return false;
  auto paired = answer->find("paired");
  return paired != answer->end() && paired->is_boolean() && paired->get<bool>();
}

void reportThroughSettingsLog(const std::string& message, const std::string& level) {
  auto& configuration = LinuxConfiguration::instance();
  if (configuration.onLog) configuration.onLog(message, level);
}

ordered_json playerLogRecord(const std::string& log, const std::string& name) {
  ordered_json record;
  record["action"] = "player_logs";
  record["log"] = log;
  record["name"] = name;
  record["type"] = "info";
  record["date_time"] = isoLocal(Clock::instance().now());
  return record;
}

// The content-sync interval in whole seconds: the decimal text form of "interval" of the
// "content_update_interval" setting; none when unset, malformed or not above 0.
std::optional<long long> contentSyncInterval(const ordered_json& values) {
  auto setting = values.find("content_update_interval");
  if (setting == values.end() || !setting->is_object()) return std::nullopt;
  auto interval = setting->find("interval");
  if (interval == setting->end()) return std::nullopt;
  auto seconds = parseStrictInt(textForm(*interval));
  if (!seconds || *seconds <= 0) return std::nullopt;
  return seconds;
}

Task<void> uploadDebugLog(std::string playerCode, std::string macAddress) {
  const std::string path = joinPath(Paths::get().appSupportDir, kDebugLogName);
  if (!fileExists(path) || macAddress.empty())
    throw std::runtime_error("Diagnostic log or player identity unavailable");

  HttpRequest request;
  request.method = "POST";
  request.url = apiBaseUrl() + kUploadPath;
  request.multipart.push_back(MultipartField{"player_code", playerCode, "", "", ""});
  request.multipart.push_back(MultipartField{"mac_address", macAddress, "", "", ""});
  request.multipart.push_back(MultipartField{"reason", "manual", "", "", ""});
  request.multipart.push_back(MultipartField{"file", "", kDebugLogName, "text/plain", path});
  // The request, body included, must go out within the send time-out; the answer must then
  // begin, and keep coming, within the receive time-out.
  request.timeouts.connectMs = kUploadSendMs;
  request.timeouts.firstByteMs = kUploadSendMs + kUploadReceiveMs;
  request.timeouts.betweenChunksMs = kUploadReceiveMs;

  HttpResponse response = co_await HttpClient::instance().send(std::move(request));
  if (response.failed()) throw HttpError(response.errorKind, response.error);
  if (response.status != 200 && response.status != 201) throw std::runtime_error("Diagnostic upload failed");
}

}  // namespace

// ---------------------------------------------------------------- device commands

Task<void> MqttViewModel::_handleSendLogs(const json&) {
  std::string macAddress = pairingResponse ? textAt(*pairingResponse, {"data", "macAddress"}) : "";
  std::exception_ptr failure;
  try {
    co_await uploadDebugLog(playerCode, macAddress);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    reportThroughSettingsLog("Diagnostic upload failed: " + describeError(failure), "error");
  else
    reportThroughSettingsLog("Diagnostic log uploaded", "info");
}

Task<void> MqttViewModel::_handleReboot(const json&) {
  try {
    std::string name = "Player " + textAt(deviceInfo, {"hardware_details", "model"});
    service.publish(playerCode, encodeJson(playerLogRecord("Action Reboot", name)));
  } catch (const std::exception& e) {
    _debugLog(std::string("Reboot diagnostic publish failed: ") + e.what());
  }
  std::string result = co_await deviceSettings->rebootDeviceForLinux();
  _debugLog("Linux reboot result: " + result);
  ordered_json answer;
  answer["success"] = !startsWith(result, "Error:");
  answer["action"] = "reboot_result";
  answer["message"] = result;
  publishMessage(currentPlayerCode(), encodeJson(answer));
  notifyListeners();
}

Task<void> MqttViewModel::_handleSetupPlayer(const json& message) {
  if (paired != true) co_await _checkPairingStatus(true);
  auto settings = message.find("settings");
  if (!answerSaysPaired(pairingResponse) || settings == message.end() || !settings->is_object()) co_return;

  Future<ordered_json> applied = LinuxConfiguration::instance().apply(*settings);
  ordered_json acknowledgement = co_await applied;
  if (!playerCode.empty()) service.publishSyncAck(playerCode, encodeJson(acknowledgement));

  std::weak_ptr<bool> alive = lifeToken_;
  afterNextFrame([this, alive] {
    if (alive.expired()) return;
    _updateLinuxDisplayInfo();
    if (!playerCode.empty() && service.isConnected())
      service.publish(playerCode, encodeJson(deviceInfo), MqttQos::atMostOnce, false);
  });
  notifyListeners();
}

Task<void> MqttViewModel::_handleDeletePlayer(const json&) {
  PlayerAttributes::instance().clear();
  LinuxPlugins::instance().update(json{{"plugins", json::array()}});
  _publishPlayerLog("Action Delete", "info");
  std::cout << "Player deleted from dashboard \u2013 resetting local session" << std::endl;

  // Nothing of the deleted registration may be replayed or written back later: held content,
  // unacknowledged triggers and the settings in memory go with the preferences.
  deferredContent.reset();
  pendingTriggers.reset();
  co_await LinuxConfiguration::instance().forget();
  Preferences::instance().clear();
  // The deleted registration must not come back from disk if the player stops before its next write.
  Preferences::instance().flush();

  co_await _resetLocalPlayerSession();
  co_await _checkPairingStatus();
  co_await getStoredState();
}

// ---------------------------------------------------------------- service hand-overs

void MqttViewModel::_handleCaptureProofScreenshot(const json& message) {
  (void)ProofScreenshots::instance().takeNow(dataOf(message));
}

void MqttViewModel::_handleProofScreenshotSchedule(const json& message) {
  (void)ProofScreenshots::instance().applySchedule(dataOf(message));
}

Task<void> MqttViewModel::_handleUpdatePlayerAttributes(json& message) {
  co_await PlayerAttributes::instance().load();
  // The data is taken over: a large one is read, and let go of, off the main loop.
  auto data = message.find("data");
  Future<bool> taken = PlayerAttributes::instance().takeFromCms(data == message.end() ? json() : std::move(*data));
  co_await taken;
}

void MqttViewModel::_handlePublishPlayerPlugins(const json& message) { LinuxPlugins::instance().update(dataOf(message)); }

void MqttViewModel::_handleRequestNowPlaying() {
  if (lastNowPlaying) _publishNowPlaying(*lastNowPlaying, false);
}

// ---------------------------------------------------------------- content-sync loop

// Every subscription calls this; a loop already running keeps its count, so that frequent
// re-subscriptions cannot hold off a request for ever.
void MqttViewModel::_startContentSyncLoop() {
  if (disposed_) return;
  if (contentSyncTimer && contentSyncTimer->active()) return;
  lastContentRequest = Clock::instance().monotonicMicros();
  contentSyncTimer = spreadPeriodic(kContentSyncPeriod, [this] { _contentSyncTick(); });
}

void MqttViewModel::_contentSyncTick() {
  auto interval = contentSyncInterval(LinuxConfiguration::instance().values);
  if (!interval) return;
  const int64_t now = Clock::instance().monotonicMicros();
  const int64_t elapsedSeconds = (now - lastContentRequest) / 1'000'000;
  if (elapsedSeconds < *interval) return;
  if (playerCode.empty() || !service.isConnected()) return;
  _publishContentRequest();
}

void MqttViewModel::_publishContentRequest() {
  lastContentRequest = Clock::instance().monotonicMicros();
  ordered_json request;
  request["action"] = "request_playback";
  request["sender"] = "linux";
  service.publish(playerCode, encodeJson(request), MqttQos::atMostOnce, false);
}

// Owed once the stored content turned out unreadable: asked for as soon as the session is up,
// unless content has come meanwhile.
void MqttViewModel::_askForContentIfOwed() {
  if (!contentRequestOwed_) return;
  if (campaigns || playlist || !storedMessage.empty()) {
    contentRequestOwed_ = false;
    return;
  }
  if (playerCode.empty() || !service.isConnected() || subscribedCode_ != playerCode) return;
  contentRequestOwed_ = false;
  std::cout << "MQTT_LOGS:: No content held: asking the CMS for it" << std::endl;
  _publishContentRequest();
}

// ---------------------------------------------------------------- page SDK

void MqttViewModel::_wireAppSdk() {
  std::weak_ptr<bool> alive = lifeToken_;
  AppSdkEnvironment environment;
  environment.playerId = [this, alive]() -> std::string {
    if (alive.expired()) return "";
    return playerId.value_or("");
  };
  environment.playerName = [this, alive]() -> std::string {
    if (alive.expired() || playerNames.empty()) return "";
    return playerNames.front();
  };
  environment.playerVersion = [this, alive]() -> std::string {
    if (alive.expired()) return "";
    std::string version = textAt(deviceInfo, {"player_version"});
    const std::string prefix = "Version: ";
    if (auto at = version.find(prefix); at != std::string::npos) version.erase(at, prefix.size());
    return version;
  };
  environment.tags = [this, alive]() -> std::vector<std::string> {
    if (alive.expired()) return {};
    return std::vector<std::string>(playerTags);
  };
  environment.location = [this, alive]() -> json {
    if (alive.expired()) return json();
    auto lat = deviceInfo.find("latitude");
    auto lng = deviceInfo.find("longitude");
    if (lat == deviceInfo.end() || lng == deviceInfo.end() || !lat->is_number() || !lng->is_number()) return json();
    double latitude = lat->get<double>();
    double longitude = lng->get<double>();
    if (latitude == 0 && longitude == 0) return json();
    return json{{"lat", latitude}, {"lng", longitude}, {"src", "gps"}};
  };
  environment.publish = [this, alive](const ordered_json& message) {
    if (alive.expired() || playerCode.empty()) return;
    service.publish(playerCode, encodeJson(message), MqttQos::atMostOnce, false);
  };
  environment.isConnected = [this, alive] { return !alive.expired() && !playerCode.empty() && service.isConnected(); };
  environment.stopCurrentCampaign = [this, alive] {
    if (alive.expired()) return;
    if (campaignTimer) {
      campaignTimer->cancel();
      campaignTimer.reset();
    }
    _updateIndexForCampain();
  };
  environment.triggerInteractivity = [alive](const std::string& name, const json&) {
    if (alive.expired()) return false;
    return LinuxInteractivity::instance().triggerLocalApi(name) > 0;
  };

  auto& controller = AppSdkController::instance();
  controller.environment = std::move(environment);
  controller.flush();
}

}  // namespace lv
