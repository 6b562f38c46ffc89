// Advertising proof of play of the player model: one record per advertising play, posted to
// the CMS at once; records the CMS did not take wait in a retry list of the preferences until
// the player is next online.
#include <algorithm>
#include <iostream>

#include "core/json_text.hpp"
#include "data/api_repository/api_repository.hpp"
#include "models/ad_proof_of_play_model.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "utils/constants.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {

constexpr const char* kAdProofPath = "player/ad-campaign-proof-of-play";

bool isTriggerContent(const std::string& campaignId) { return campaignId.rfind("trigger:", 0) == 0; }

// The record a list element holds; none when the text does not read as one.
std::optional<AdProofOfPlayRequest> queuedRecord(const std::string& text) {
  try {
    ordered_json entry = decodeOrderedJson(text);
    if (!entry.is_object()) return std::nullopt;
    return AdProofOfPlayRequest::fromJson(entry);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The retry list a run writes back, under the list's own rule: a slot's newer report replaces
// its older one, and only the newest entries stay. Entries keep their texts as stored.
class RetryEntries {
 public:
  void add(const std::string& key, const std::string& text) {
    auto same = std::find(keys_.begin(), keys_.end(), key);
    if (same != keys_.end()) {
      texts_.erase(texts_.begin() + (same - keys_.begin()));
      keys_.erase(same);
    }
    keys_.push_back(key);
    texts_.push_back(text);
    if (texts_.size() > kAdProofOfPlayRetryQueueLimit) {
      keys_.erase(keys_.begin());
      texts_.erase(texts_.begin());
    }
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> keys_, texts_;
};

std::vector<std::string> retryList() {
  return Preferences::instance().getStringList(kAdProofOfPlayRetryQueueKey).value_or(std::vector<std::string>{});
}

}  // namespace

Task<void> MqttViewModel::reportAdProofOfPlay(AdProofOfPlayRequest record) {
  if (!LinuxConfiguration::instance().scheduleActive) co_return;
  const bool trigger = isTriggerContent(record.campaign_id);
  const auto& interactivity = LinuxInteractivity::instance();
  if (interactivity.current() && !interactivity.overlay() && !trigger) co_return;
  const bool kiosk = kioskShowing ? kioskShowing() : KioskCampaignService::instance().showing();
  if (kiosk && !trigger) co_return;
  if (playerCode.empty()) {
    std::cout << "[AdPoP] Skipped: player_code is empty (POST " << apiBaseUrl() << kAdProofPath << ")" << std::endl;
    co_return;
  }
  bool ok = co_await _postAdProofOfPlay(record);
  if (!ok) co_await _enqueueFailedAdProofOfPlay(std::move(record));
}

Task<bool> MqttViewModel::_postAdProofOfPlay(AdProofOfPlayRequest record) {
  ordered_json body = record.toJson();
  std::cout << "[AdPoP] POST " << apiBaseUrl() << kAdProofPath << std::endl;
  std::cout << "[AdPoP] Payload: " << encodeJson(body) << std::endl;
  std::string failure;
  try {
    ApiRepository repository;
    json answer = co_await repository.postData(kAdProofPath, std::move(body));
    std::cout << "[AdPoP] Response: " << encodeJson(answer) << std::endl;
    co_return true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[AdPoP] HTTP/network error: " << failure << std::endl;
  co_return false;
}

Task<void> MqttViewModel::_enqueueFailedAdProofOfPlay(AdProofOfPlayRequest record) {
  try {
    std::vector<std::string> list = adProofQueueWith(retryList(), record);
    Preferences::instance().setStringList(kAdProofOfPlayRetryQueueKey, list);
    std::cout << "[AdPoP] Queued for retry (queue size=" << list.size() << "): " << record.dedupKey() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "[AdPoP] Failed to persist retry queue entry: " << e.what() << std::endl;
  }
  co_return;
}

Task<void> MqttViewModel::retryQueuedAdProofOfPlay() {
  if (adRetryBusy) co_return;
  adRetryBusy = true;
  try {
    std::vector<std::string> queued = retryList();
    if (!queued.empty()) {
      std::cout << "[AdPoP] Retrying " << queued.size() << " queued proof-of-play report(s)" << std::endl;
      RetryEntries kept;
      for (const std::string& text : queued) {
        auto record = queuedRecord(text);
        if (!record) continue;  // unreadable: dropped
        if (!co_await _postAdProofOfPlay(*record)) kept.add(record->dedupKey(), text);
      }
      // Records queued while this run was posting are newer than the ones it took.
      for (const std::string& text : retryList()) {
        if (std::find(queued.begin(), queued.end(), text) != queued.end()) continue;
        if (auto record = queuedRecord(text)) kept.add(record->dedupKey(), text);
      }
      if (kept.texts().empty())
        Preferences::instance().remove(kAdProofOfPlayRetryQueueKey);
      else
        Preferences::instance().setStringList(kAdProofOfPlayRetryQueueKey, kept.texts());
    }
  } catch (const std::exception& e) {
    std::cout << "[AdPoP] Retry of queued reports failed: " << e.what() << std::endl;
  }
  adRetryBusy = false;
}

}  // namespace lv
