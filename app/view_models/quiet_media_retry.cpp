#include "view_models/quiet_media_retry.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "models/compaign_ads.hpp"
#include "models/compaign_model.hpp"

namespace lv {

Millis MediaRetryBackoff::next() {
  Millis pause = kFirst;
  for (int i = 0; i < attempts_ && pause < kLongest; ++i) pause *= 2;
  if (pause < kLongest) ++attempts_;
  return std::min(pause, kLongest);
}

long long QuietMediaRetry::bytesNeeded() const {
  long long bytes = 0;
  for (const auto& failed : items)
    if (failed.failure.cause == AssetFetchFailure::Cause::space) bytes += std::max(failed.failure.bytesNeeded, 1LL);
  return bytes;
}

bool QuietMediaRetry::waitsForNetwork() const {
  return std::any_of(items.begin(), items.end(), [](const FailedCampaignMedia& failed) {
    return failed.failure.cause == AssetFetchFailure::Cause::network;
  });
}

void QuietMediaRetry::forget() {
  items.clear();
  otherFailures = false;
  content.reset();
  if (timer) timer->cancel();
  timer.reset();
}

void showItemFromLocalCopy(MediaItem& item, const std::string& url, const std::string& local) {
  const std::string type = toLower(item.mediaType.value_or(""));
  const bool sticker = type == "sticker";
  const bool ad = MediaItemAdExtensions::isAd(item);
  if ((sticker || ad) && !item.settings) item.settings = std::make_shared<Settings>();
  if (sticker) item.settings->remoteSrc = local;
  if (ad && startsWith(url, "http")) item.settings->creative_url = url;
  item.mediaUrl = local;
}

}  // namespace lv
