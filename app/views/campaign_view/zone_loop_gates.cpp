// Evaluating the current item: the advertising frequency gate, the schedule gate, and the
// start of an item that passed them.
#include "models/compaign_ads.hpp"
#include "utils/log_format.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {
std::string slotTimelineIdOf(const MediaItem& item) {
  return item.settings ? item.settings->slot_timeline_id.value_or("") : "";
}
}  // namespace

bool VideoPlaylistWidgetState::restrictionsPass(const RestrictionList& restrictions) const {
  return env_->checkRestrictions ? env_->checkRestrictions(restrictions) : true;
}

bool VideoPlaylistWidgetState::scheduleAllows(const MediaItem& item) const {
  if (mediaItemIsAdSlot(item)) return env_->evaluateAdSlotSchedule(item).allowed;
  if (!item.schedule || item.schedule->always_play.value_or(false)) return true;
  if (item.schedule->restrictions && !item.schedule->restrictions->empty())
    return restrictionsPass(*item.schedule->restrictions);
  return true;
}

void VideoPlaylistWidgetState::_initializeNextMedia() {
  if (disposed) return;
  const int n = static_cast<int>(widget_.mediaItems.size());
  if (n == 0) {
    zonePrint("Zone " + widget_.zoneId + ": No media items available.");
    return;
  }
  if (mediaIndex < 0 || mediaIndex >= n) {
    zonePrint("Zone " + widget_.zoneId + ": Media index " + std::to_string(mediaIndex) + " is out of bounds (0-" +
              std::to_string(n - 1) + "), resetting to 0");
    mediaIndex = 0;
  }
  MediaItemPtr item = resolvedItemAt(mediaIndex);
  const bool ad = isAd(*item);
  const WallTime now = Clock::instance().now();

  // An advertising run goes on while items with the same run key pass.
  std::string runKey = ad ? idOr(*item, "") + "|" + env_->adCreativeUrl(*item) : "";
  if (runKey.empty() || runKey != adRunKey.value_or("")) adCompletedSent = adNotShownSent = false;

  if (ad)
    zonePrint("📢 AD: " + env_->adCreativeName(*item) + " (" + env_->adCreativeMediaType(*item) + ")",
              ConsoleColour::cyan);
  zonePrint("🎬 Media ID: " + idOr(*item, "N/A"), ConsoleColour::blue);
  zonePrint("📁 Media URL: " + (item->mediaUrl ? formatForLog(item->mediaUrl) : std::string("N/A")),
            ConsoleColour::blue);
  zonePrint("📊 Campaign can play: YES ✅", ConsoleColour::cyan);

  // Gate 1: advertising frequency. Nothing is reported for a frequency block.
  if (ad) {
    std::string slot = slotTimelineIdOf(*item);
    static const std::vector<ordered_json> noRules;
    std::optional<std::string> reason =
        env_->adBlockReason(slot, item->adScheduleRules ? *item->adScheduleRules : noRules, now);
    if (reason) {
      zonePrint("⏭️  AD: " + slot + " not played now (" + *reason + ")", ConsoleColour::yellow);
      _stopMedia();
      _skipCurrentItem();
      requestRedraw();
      return;
    }
  }

  // Gate 2: flight window for advertising, restrictions for everything else.
  MediaItemPtr slot = slotMedia();
  MediaItemPtr m = isAd(*slot) ? slot : item;
  bool allowed = true;
  if (isAd(*m)) {
    zonePrint("📅 AD flight: " + env_->describeAdSlotFlightSchedule(*m), ConsoleColour::blue);
    AdFlightCheck flight = env_->evaluateAdSlotSchedule(*m);
    allowed = flight.allowed && flight.reason == "in_schedule";
    if (allowed)
      zonePrint("✅ MEDIA: Ad slot is within flight schedule", ConsoleColour::green);
    else
      zonePrint("❌ MEDIA: Ad slot blocked (" + flight.reason + ")", ConsoleColour::red);
  } else if (!m->schedule || m->schedule->always_play.value_or(false)) {
    zonePrint("✅ MEDIA: alwaysPlay = true → Media can play", ConsoleColour::green);
  } else if (m->schedule->restrictions && !m->schedule->restrictions->empty()) {
    zonePrint("🔍 MEDIA: Checking " + std::to_string(m->schedule->restrictions->size()) + " restriction(s)...",
              ConsoleColour::yellow);
    allowed = restrictionsPass(*m->schedule->restrictions);
    if (allowed)
      zonePrint("✅ MEDIA: Restrictions PASSED → Media can play", ConsoleColour::green);
    else
      zonePrint("❌ MEDIA: Restrictions FAILED → Media cannot play", ConsoleColour::red);
  } else {
    zonePrint("✅ MEDIA: No restrictions configured → Media can play", ConsoleColour::green);
  }
  if (!allowed) {
    lastAllowed = false;
    _stopMedia();
    zonePrint("⏭️  MEDIA: Skipping media (restrictions did not pass)", ConsoleColour::red);
    if (isAd(*m) && !adFailedReported) {
      adFailedReported = true;
      _sendAdProofOfPlay(m, "failed", std::nullopt, std::string("restrictions_failed"));
    }
    _skipCurrentItem();
    requestRedraw();
    return;
  }

  // Passed: always shown at full opacity, also after skips and rechecks.
  lastAllowed = true;
  adFailedReported = false;
  skips = 0;
  itemStart = now;
  settleAdStart();
  mediaShown = MediaShown::untold;
  pageEnded = false;
  appStopTimer.reset();
  opacity = 1.0;
  requestRedraw();

  // Charged to the slot's caps once its creative shows (contentShown).
  if (ad) {
    std::string slotId = slotTimelineIdOf(*item);
    if (!slotId.empty()) unchargedAdStart = AdStart{std::move(slotId), now};
  }
  const long long d = itemDurationSeconds(*item);
  zonePrint("▶️  MEDIA: Loading and playing media (duration: " + std::to_string(d) + " seconds)",
            ConsoleColour::green);
  // An advertising item gets its timer when its advertising run begins (_loadMedia).
  if (!ad) _startMediaLoop(d, item);
  if (isNestedCampaign(*item))
    requestRedraw();
  else
    _loadMedia(item);
}

}  // namespace lv::campaign_view
