// Pairing and the stored session: the device identifier, the pairing check and its answer, the
// pairing poll while the code is on screen, the start-up loaders and the session reset.
#include <glib.h>

#include <iostream>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "core/text.hpp"
#include "core/json_decoding.hpp"
#include "core/worker_release.hpp"
#include "core/worker_then.hpp"
#include "data/api_repository/api_repository.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "models/play_list_model.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/mqtt_client_service.hpp"
#include "services/player_attributes.hpp"
#include "utils/globle_variable.hpp"
#include "view_models/content_message_reading.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {

constexpr Millis kPairingPollPeriod{15000};
constexpr const char* kApiResponseKey = "apiResponse";
constexpr const char* kStoreStateKey = "storeState";
constexpr const char* kDeviceInfoKey = "deviceInfoMap";
constexpr const char* kPairingLastCampaignPayloadKey = "last_publish_campaign_payload";
// The last-resort device identifier, made once and then kept.
constexpr const char* kFallbackDeviceIdKey = "linux_fallback_device_id";

void pairingConsole(const std::string& line) { std::cout << line << std::endl; }

// The text of a machine-id file, or the reason it could not be read.
std::optional<std::string> readMachineId(const std::string& path, std::string& error) {
  gchar* contents = nullptr;
  GError* e = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, &e)) {
    error = e ? e->message : "unreadable";
    if (e) g_error_free(e);
    return std::nullopt;
  }
  std::string text = contents ? contents : "";
  g_free(contents);
  return trim(text);
}

// A stored JSON object, or none when the key is absent or its value is not the text of an
// object (such a value is removed).
template <typename J>
std::optional<J> storedPairingObject(const std::string& key) {
  auto& preferences = Preferences::instance();
  if (!preferences.containsKey(key)) return std::nullopt;
  if (auto text = preferences.getString(key)) {
    try {
      J value;
      if constexpr (std::is_same_v<J, json>)
        value = decodeJson(*text);
      else
        value = decodeOrderedJson(*text);
      if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
  }
  preferences.removeUnreadable(key);
  return std::nullopt;
}

// The registration scope of a pairing answer: "production:<player id>", none without an id.
std::optional<std::string> registrationScopeOf(const json& answer) {
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_object()) return std::nullopt;
  auto id = data->find("id");
  if (id == data->end() || id->is_null()) return std::nullopt;
  std::string text = textForm(*id);
  if (text.empty()) return std::nullopt;
  return "production:" + text;
}

}  // namespace

// ---------------------------------------------------------------- device identifier

Task<std::string> MqttViewModel::getDeviceIDForLinux() {
  for (const std::string& path : Paths::get().machineIdFiles) {
    if (!fileExists(path)) continue;
    std::string error;
    auto id = readMachineId(path, error);
    if (!id) {
      pairingConsole("Failed to read Linux machine id from " + path + ": " + error);
      continue;
    }
    if (!id->empty()) co_return *id;
  }
  std::string host = trim(co_await _runLinuxShell("hostname"));
  if (!host.empty()) co_return host;

  auto& prefs = Preferences::instance();
  auto kept = prefs.getString(kFallbackDeviceIdKey);
  if (kept && !kept->empty()) co_return *kept;
  std::string made = "linux-" + std::to_string(nowMillis());
  prefs.setString(kFallbackDeviceIdKey, made);
  co_return made;
}

// ---------------------------------------------------------------- pairing check

Task<void> MqttViewModel::_checkPairingStatus(bool refresh) {
  _updateLinuxDisplayInfo();
  if (!playerCode.empty()) {
    if (!refresh) {
      pairingConsole("Pairing skipped: player_code already set (" + playerCode + ")");
      co_return;
    }
    pairingConsole("Refreshing player registration for " + playerCode);
  }

  json body = json::object();
  body["platform"] = "linux";
  body["uuid"] = co_await getDeviceIDForLinux();
  pairingConsole("Request body: " + encodeJson(body));

  std::exception_ptr failure;
  try {
    ApiRepository repository;
    json answer = co_await repository.postData("player/connection/", body);
    auto& prefs = Preferences::instance();
    prefs.setString(kApiResponseKey, encodeJson(answer));
    if (!answer.is_object()) throw std::runtime_error("the pairing answer is not a JSON object: " + encodeJson(answer));
    pairingResponse = answer;

    auto data = answer.find("data");
    if (data != answer.end() && data->is_object()) {
      auto& attributes = PlayerAttributes::instance();
      co_await attributes.load();
      attributes.applyFromCms(*data);
    }
    _captureRestrictionContext(answer);

    std::string code;
    auto codeValue = answer.find("player_code");
    if (codeValue != answer.end() && !codeValue->is_null()) {
      if (!codeValue->is_string()) throw std::runtime_error("player_code is not a text: " + encodeJson(*codeValue));
      code = codeValue->get<std::string>();
    }
    playerCode = code;
    if (code.empty()) {
      pairingConsole("Warning: player_code is empty or null in API response");
      setState(MqttState::failure);
      notifyListeners();
      co_return;
    }
    currentPlayerCode() = code;

    auto pairedValue = answer.find("paired");
    bool pairedTrue = pairedValue != answer.end() && pairedValue->is_boolean() && pairedValue->get<bool>();
    bool pairedFalse = pairedValue != answer.end() && pairedValue->is_boolean() && !pairedValue->get<bool>();
    auto settings = answer.find("settings");
    if (pairedTrue && settings != answer.end() && settings->is_object()) {
      ordered_json result = co_await LinuxConfiguration::instance().apply(*settings, registrationScopeOf(answer));
      if (service.isConnected()) service.publishSyncAck(code, encodeJson(result));
    }

    if (pairedFalse) {
      paired = false;
      prefs.setBool(kStoreStateKey, false);
      setState(MqttState::pairedScreen);
      _startPairingPollingTimer();
      if (campaigns || playlist || !storedMessage.empty()) {
        pairingConsole("MQTT_LOGS:: Player no longer paired \u2014 clearing cached content");
        campaigns = nullptr;
        playlist = nullptr;
        storedMessage = json::object();
        prefs.remove(kStoredContentKey);
        prefs.remove(kPairingLastCampaignPayloadKey);
      }
    } else if (pairedTrue) {
      paired = true;
      prefs.setBool(kStoreStateKey, true);
      _stopPairingPollingTimer();
      if (state != MqttState::downloading && state != MqttState::campaignScreen && state != MqttState::playlistScreen)
        setState(MqttState::noContent);
    } else {
      setState(MqttState::failure);
    }
    notifyListeners();

    try {
      co_await service.connect(playerCode);
    } catch (const std::exception& e) {
      pairingConsole(std::string("MQTT connect during pairing failed: ") + e.what());
    }
    try {
      subsibeMessage(playerCode);
    } catch (const std::exception& e) {
      pairingConsole(std::string("Subscribe during pairing failed: ") + e.what());
    }
    prefs.setString(kDeviceInfoKey, encodeJson(deviceInfo));
    try {
      publishMessage(currentPlayerCode(), encodeJson(deviceInfo));
    } catch (const std::exception& e) {
      pairingConsole(std::string("Publish during pairing failed: ") + e.what());
    }
    pairingAttempts = 0;
    notifyListeners();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await _pairingCheckFailed(failure);
}

Task<void> MqttViewModel::_pairingCheckFailed(std::exception_ptr failure) {
  std::string error = describeError(failure);
  pairingConsole("Error during pairing check: " + error);
  if (_retainCachedPlayback()) {
    pairingAttempts = 0;
    _debugLog("Pairing server unavailable; retaining cached playback");
    _startNetworkRecovery();
    co_return;
  }
  pairingAttempts += 1;
  bool communication = contains(error, "500") || contains(error, "Error During Communication");
  if (pairingAttempts >= 3) {
    pairingAttempts = 0;
    setState(MqttState::connectionScreen);
    if (communication) {
      pairingConsole("Max retries (3) reached for pairing check. Restarting app...");
      pairingRecheckTimer_ = Clock::instance().oneShot(Millis(30000), [this] {
        spawn(_checkPairingStatus(), "MqttViewModel::_checkPairingStatus");
      });
    } else {
      pairingConsole("Error: " + error);
    }
    notifyListeners();
    co_return;
  }
  int attempt = pairingAttempts;
  int seconds = 2 * attempt;
  pairingConsole("Retrying pairing check in " + std::to_string(seconds) + " seconds (attempt " + std::to_string(attempt) +
          "/3)");
  co_await sleepFor(Millis(seconds * 1000));
  if (disposed_) co_return;
  setState(MqttState::connectionScreen);
  notifyListeners();
  co_await _checkPairingStatus();
}

Task<void> MqttViewModel::_restoreSessionFromStorage() { co_await _checkPairingStatus(true); }

// ---------------------------------------------------------------- pairing poll

void MqttViewModel::_startPairingPollingTimer() {
  auto tick = [this] {
    if (state != MqttState::pairedScreen) {
      _stopPairingPollingTimer();
      return;
    }
    pairingConsole("MQTT_LOGS:: Polling pairing status...");
    spawn(_checkPairingStatus(true), "MqttViewModel::_checkPairingStatus");
  };
  // Every answer starts the poll again: only a poll that starts anew takes a random first
  // tick, which the later ones keep; a fresh draw with every answer would shorten the period.
  const bool running = pairingPollTimer != nullptr;
  if (running) pairingPollTimer->cancel();
  pairingPollTimer = running ? Clock::instance().periodic(kPairingPollPeriod, tick) : spreadPeriodic(kPairingPollPeriod, tick);
}

void MqttViewModel::_stopPairingPollingTimer() {
  if (!pairingPollTimer) return;
  pairingPollTimer->cancel();
  pairingPollTimer.reset();
}

// ---------------------------------------------------------------- start-up loaders

Task<void> MqttViewModel::_loadStoredJsonObj() {
  Preferences& preferences = Preferences::instance();
  const bool stored = preferences.containsKey(kStoredContentKey);
  std::shared_ptr<const std::string> text = preferences.sharedText(kStoredContentKey);
  std::shared_ptr<ContentMessageReading> reading;
  if (text) {
    // Stored content may hold hundreds of thousands of values: it is read, and its model
    // checked, off the main loop, which goes on answering meanwhile.
    Future<std::shared_ptr<ContentMessageReading>> read =
        readStoredContentOffLoop(std::move(text), StoredContentNeed::messageAndModel);
    reading = co_await read;
    if (disposed_) co_return;
    printContentModelLog(*reading);
    bool refused = reading->unreadable || reading->refusal;
    if (!refused && reading->campaign) {
      // Content the model refuses is as lost as content that does not read at all.
      try {
        (void)normalizeCampaignResponse(reading->campaign, reading->compositions);
      } catch (const std::exception&) {
        refused = true;
      }
    }
    if (refused) {
      // A value its reader cannot make sense of would fail every later start the same way.
      if (stored) preferences.removeUnreadable(kStoredContentKey);
      releaseOnWorker(std::move(*reading));
      reading.reset();
    }
  } else if (stored) {
    preferences.removeUnreadable(kStoredContentKey);  // not a text
  }
  if (!reading) {
    pairingConsole("No JSON object found in SharedPreferences.");
    if (stored) {
      // The content was lost with its stored copy: the CMS is asked for it again.
      contentRequestOwed_ = true;
      _askForContentIfOwed();
    }
    co_return;
  }
  releaseOffLoop(std::exchange(storedMessage, std::move(reading->message)));
  auto revision = storedMessage.find("_linux_cache_revision");
  cacheRevision = revision != storedMessage.end() && !revision->is_null() ? textForm(*revision) : "legacy";
  // The line holds the whole message, tens of MiB it may be: written, and let go of, off the loop.
  runOnWorkerThen([loaded = std::make_shared<ContentMessageReading>(std::move(*reading))]() mutable {
    pairingConsole("Loaded JSON Object: " + loaded->text);
    loaded.reset();
  }, nullptr);
  notifyListeners();
}

Task<void> MqttViewModel::getStoredState() {
  paired = Preferences::instance().getBool(kStoreStateKey);
  if (!paired)
    pairingConsole("No 'storeState' value found.");
  else
    pairingConsole(std::string("Stored State: ") + (*paired ? "true" : "false"));
  co_return;
}

Task<std::optional<json>> MqttViewModel::retrieveStoredResponse() {
  auto answer = storedPairingObject<json>(kApiResponseKey);
  if (!answer) {
    pairingConsole("No stored response found.");
    co_return std::nullopt;
  }
  auto code = answer->find("player_code");
  playerCode = code != answer->end() && code->is_string() ? code->get<std::string>() : "";
  _captureRestrictionContext(*answer);
  if (!playerCode.empty()) currentPlayerCode() = playerCode;
  pairingResponse = *answer;
  co_return answer;
}

Task<void> MqttViewModel::loadDeviceInfoFromSharedPreferences() {
  auto record = storedPairingObject<ordered_json>(kDeviceInfoKey);
  Preferences::instance().remove(kDeviceInfoKey);
  if (!record) {
    pairingConsole("No device info found in SharedPreferences.");
    co_return;
  }
  deviceInfo.clear();
  for (auto& [key, value] : record->items()) deviceInfo[key] = value;
  pairingConsole("Loaded device info from SharedPreferences: " + encodeJson(deviceInfo));
}

// ---------------------------------------------------------------- session reset

Task<void> MqttViewModel::_resetLocalPlayerSession() {
  _stopRemoteView();
  playerCode.clear();
  currentPlayerCode().clear();
  paired.reset();
  pairingResponse.reset();
  storedMessage = json::object();
  campaigns = nullptr;
  playlist = nullptr;
  campaignIndex = 0;
  // The next code, even the same one, wires its topics and services afresh.
  subscribedCode_.clear();
  subscribedSession_.clear();
  servicesCode_.clear();
  co_return;
}

}  // namespace lv
