// Reporting hooks of the player model: the screen capture for proof screenshots, the replay of
// queued advertising proof of play and the end of the legacy remote view.
#include <algorithm>
#include <iostream>

#include "core/paths.hpp"
#include "data/api_repository/api_repository.hpp"
#include "models/ad_proof_of_play_model.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_screen_capture.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {

constexpr const char* kAdProofQueueKey = kAdProofOfPlayRetryQueueKey;

// The report a queue entry holds; none when the text does not read as one.
std::optional<AdProofOfPlayRequest> queuedReport(const std::string& text) {
  try {
    ordered_json entry = ordered_json::parse(text);
    if (!entry.is_object()) return std::nullopt;
    return AdProofOfPlayRequest::fromJson(entry);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Task<std::optional<std::string>> MqttViewModel::_captureScreenshotForLinux() {
  co_return co_await captureLinuxScreen();
}

Task<void> MqttViewModel::retryQueuedAdProofOfPlay() {
  if (adRetryBusy) co_return;
  adRetryBusy = true;
  try {
    auto& prefs = Preferences::instance();
    std::vector<std::string> queued = prefs.getStringList(kAdProofQueueKey).value_or(std::vector<std::string>{});
    std::vector<std::string> handled, failed;
    for (const std::string& text : queued) {
      handled.push_back(text);
      auto report = queuedReport(text);
      if (!report) continue;  // unreadable: dropped
      try {
        ApiRepository repository;
        json body = report->toJson();
        co_await repository.postData("player/ad-campaign-proof-of-play", body);
      } catch (const std::exception& e) {
        std::cout << "[AdPoP] Queued proof of play still failing: " << e.what() << std::endl;
        failed.push_back(text);
      }
    }
    if (!handled.empty()) {
      // Reports queued while this run was posting stay too.
      std::vector<std::string> now = prefs.getStringList(kAdProofQueueKey).value_or(std::vector<std::string>{});
      for (const std::string& text : now)
        if (std::find(handled.begin(), handled.end(), text) == handled.end()) failed.push_back(text);
      if (failed.empty())
        prefs.remove(kAdProofQueueKey);
      else
        prefs.setStringList(kAdProofQueueKey, failed);
      std::cout << "[AdPoP] Retried " << handled.size() << " queued proof of play, " << failed.size() << " kept"
                << std::endl;
    }
  } catch (const std::exception& e) {
    std::cout << "[AdPoP] Retry of queued proof of play failed: " << e.what() << std::endl;
  }
  adRetryBusy = false;
}

void MqttViewModel::_stopRemoteView() {
  if (remoteViewFrameTimer) {
    remoteViewFrameTimer->cancel();
    remoteViewFrameTimer.reset();
  }
  remoteViewRunning = false;
  std::cout << "MQTT_LOGS:: Remote view stopped" << std::endl;
}

}  // namespace lv
