// The quiet retry of a campaign run's failed downloads: the items whose files could not be
// fetched for lack of room on the disk or of the network are fetched again, without the
// downloading screen and while the campaign plays on, once that cause may have cleared. The
// pauses between attempts double from 5 s to 5 min; a run or retry that gets every file ends them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "services/linux_asset_cache.hpp"

namespace lv {

struct CampaignResponse;
struct MediaItem;

class MediaRetryBackoff {
 public:
  static constexpr Millis kFirst{5'000};
  static constexpr Millis kLongest{300'000};
  // The pause before the next attempt; each call doubles the one after it, up to kLongest.
  Millis next();
  void reset() { attempts_ = 0; }

 private:
  int attempts_ = 0;
};

struct FailedCampaignMedia {
  std::shared_ptr<MediaItem> item;
  std::string url;  // as the run fetched it
  AssetFetchFailure failure;
};

struct QuietMediaRetry {
  std::vector<FailedCampaignMedia> items;  // still to be fetched
  bool otherFailures = false;              // the run also failed for a cause that stays
  // The content the items belong to, as the run left it: newer content ends the retry.
  std::shared_ptr<CampaignResponse> content;
  uint64_t generation = 0;
  std::string revision;
  MediaRetryBackoff backoff;
  TimerPtr timer;

  // The room the items short of it need in all (0: none is).
  long long bytesNeeded() const;
  bool waitsForNetwork() const;
  // Nothing more to retry (the back-off stays until a success).
  void forget();
};

// Points the item at the local copy of the file fetched from `url`, where the item shows it.
void showItemFromLocalCopy(MediaItem& item, const std::string& url, const std::string& local);

}  // namespace lv
