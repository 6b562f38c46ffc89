// The quiet retry of a campaign run's downloads that failed for lack of room on the disk or of
// the network: the campaign stays on screen (playing verified copies where there are some, the
// network otherwise), and only the files that failed are fetched again, once the free space
// covers what they need or the network is reachable again. When every file is on disk the cache
// keeps what is in use, as after a run without failures. The CMS has had its answer: the error
// of the run stands (a message is answered once), and what plays is now the files on disk.
#include <iostream>

#include "platform/reachability.hpp"
#include "services/linux_asset_cache.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/quiet_media_retry.hpp"

namespace lv {

QuietMediaRetry& MqttViewModel::_mediaRetry() {
  if (!mediaRetry_) mediaRetry_ = std::make_shared<QuietMediaRetry>();
  return *mediaRetry_;
}

void MqttViewModel::_noteFailedCampaignMedia(const std::shared_ptr<MediaItem>& item, const std::string& url,
                                             std::exception_ptr failure) {
  AssetFetchFailure why = assetFetchFailure(failure);
  if (why.cause == AssetFetchFailure::Cause::other) return;  // counted as a failure that stays
  _mediaRetry().items.push_back(FailedCampaignMedia{item, url, why});
}

// After a campaign run: a run whose every failure may clear by itself is tried again later.
void MqttViewModel::_mediaRetryAfterRun(uint64_t generation, size_t errorCount) {
  QuietMediaRetry& retry = _mediaRetry();
  if (errorCount == 0) retry.backoff.reset();
  if (errorCount == 0 || errorCount != retry.items.size() || generation != campaignGeneration_) {
    retry.forget();
    return;
  }
  retry.content = campaigns;
  retry.generation = generation;
  retry.revision = cacheRevision;
  _scheduleMediaRetry();
}

void MqttViewModel::_scheduleMediaRetry() {
  QuietMediaRetry& retry = _mediaRetry();
  const Millis pause = retry.backoff.next();
  _debugLog("media retry: " + std::to_string(retry.items.size()) +
            " file(s) that failed for space or the network are tried again in " +
            std::to_string(pause.count() / 1000) + " s once that has cleared");
  retry.timer = Clock::instance().oneShot(pause, [this, alive = std::weak_ptr<bool>(lifeToken_)] {
    if (!alive.expired()) spawn(_retryFailedMedia(), "quiet media retry");
  });
}

// The content the retry works for is still the content on hand.
bool MqttViewModel::_mediaRetryStillCurrent(const QuietMediaRetry& retry) const {
  return retry.content && retry.content == campaigns && retry.generation == campaignGeneration_ &&
         retry.revision == cacheRevision;
}

Task<void> MqttViewModel::_retryFailedMedia() {
  const std::weak_ptr<bool> alive = lifeToken_;
  const std::shared_ptr<QuietMediaRetry> retry = mediaRetry_;
  if (!retry || retry->items.empty() || !retry->content) co_return;
  if (downloadRunning_) {  // a playlist run: this waits its turn
    if (retry->content == campaigns) _scheduleMediaRetry();
    co_return;
  }
  if (!_mediaRetryStillCurrent(*retry)) {
    retry->forget();
    co_return;
  }

  // Has the cause cleared? Nothing is fetched while it stays.
  bool roomBack = false;
  if (const long long bytes = retry->bytesNeeded(); bytes > 0) {
    Future<bool> room = LinuxAssetCache::media().hasRoomFor(bytes);
    try {
      roomBack = co_await room;
    } catch (const std::exception& e) {
      std::cout << "MQTT_LOGS:: Media retry: the free space could not be read: " << e.what() << std::endl;
    }
  }
  bool networkBack = false;
  if (retry->waitsForNetwork()) networkBack = co_await Reachability::instance().current();
  if (alive.expired() || !_mediaRetryStillCurrent(*retry)) co_return;

  // Taken out while the fetches run: a campaign run that starts meanwhile notes its own.
  std::vector<FailedCampaignMedia> pending = std::move(retry->items);
  retry->items.clear();
  std::vector<FailedCampaignMedia> still;
  bool fetchedAny = false;
  bool stays = false;
  for (FailedCampaignMedia& failed : pending) {
    const bool due = failed.failure.cause == AssetFetchFailure::Cause::space ? roomBack : networkBack;
    if (!due || stays) {
      still.push_back(std::move(failed));
      continue;
    }
    std::optional<std::string> local;
    std::exception_ptr error;
    try {
      local = co_await _ensureLocalMediaUrl(failed.url, {}, retry->revision);
    } catch (...) {
      error = std::current_exception();
    }
    if (alive.expired() || !_mediaRetryStillCurrent(*retry)) co_return;
    if (local) {
      showItemFromLocalCopy(*failed.item, failed.url, *local);
      fetchedAny = true;
      continue;
    }
    failed.failure = assetFetchFailure(error);
    stays = failed.failure.cause == AssetFetchFailure::Cause::other;
    still.push_back(std::move(failed));
  }
  retry->items = std::move(still);
  if (fetchedAny) notifyListeners();
  if (stays) {
    _debugLog("media retry: a file failed for a cause that stays; it is tried again at the next update");
    retry->forget();
    co_return;
  }
  if (!retry->items.empty()) {
    _scheduleMediaRetry();
    co_return;
  }

  _debugLog("media retry: every file of the content is on disk now");
  retry->backoff.reset();
  retry->forget();
  if (!downloadRunning_) _afterDownloadRun();  // else the run going now does it when it ends
}

}  // namespace lv
