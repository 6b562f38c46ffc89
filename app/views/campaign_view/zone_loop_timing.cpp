// Time in the loop: an item's duration, the end of an item with its fade, skips, the
// all-blocked recheck and the stop request of a web-application page.
#include "utils/log_format.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

using namespace std::chrono_literals;

namespace {
// The error of an advertising item whose creative never showed in its run's time.
constexpr const char* kCreativeNotShown = "creative_not_shown";
}  // namespace

void VideoPlaylistWidgetState::_startMediaLoop(long long seconds, const MediaItemPtr& item) {
  zonePrint("Starting media loop for duration: " + std::to_string(seconds));
  if (seconds < 1) seconds = 15;
  durationTimer = after(Millis(std::min<long long>(seconds, 1LL << 31) * 1000), [this, seconds, item] {
    zonePrint("[LOG] Media duration timer expired after " + std::to_string(seconds) + " seconds");
    if (isAd(*item)) {
      if (mediaShown != MediaShown::notYet) {
        _sendAdProofOfPlay(item, "completed", 100);
      } else if (!adNotShownSent) {
        // The creative could not play (unreachable, undecodable, a page that failed): once per run.
        adNotShownSent = true;
        _sendAdProofOfPlay(item, "failed", std::nullopt, std::string(kCreativeNotShown));
      }
    }
    _onMediaEnd();
  });
}

void VideoPlaylistWidgetState::_onMediaEnd() {
  if (!widget_.isTrigger()) env_->interactivityBoundary();
  settleAdStart();
  _reportPlay();
  durationTimer.reset();
  if (disposed) return;
  const int n = static_cast<int>(widget_.mediaItems.size());
  zonePrint("[LOG] Media ended at index " + std::to_string(mediaIndex) + " of " + std::to_string(n));
  opacity = 0.0;
  requestRedraw();
  fadeTimer = after(500ms, [this] {
    const int count = static_cast<int>(widget_.mediaItems.size());
    if (count == 0) {
      zonePrint("[LOG] No media items available, cannot transition");
      return;
    }
    mediaIndex = mediaIndex < count - 1 ? mediaIndex + 1 : 0;
    zonePrint("[LOG] Transitioning to media index " + std::to_string(mediaIndex) + " of " + std::to_string(count));
    MediaItemPtr next = slotMedia();
    zonePrint("[LOG] Next media ID: " + idOr(*next, "N/A"));
    zonePrint("[LOG] Next media URL: " + (next->mediaUrl ? formatForLog(next->mediaUrl) : std::string("N/A")));
    opacity = 1.0;
    requestRedraw();
    _initializeNextMedia();
  });
}

void VideoPlaylistWidgetState::_stopMedia() {
  settleAdStart();
  durationTimer.reset();
  opacity = 0.0;
  requestRedraw();
}

void VideoPlaylistWidgetState::_skipCurrentItem() {
  durationTimer.reset();
  skipTimer.reset();
  ++skips;
  const int n = static_cast<int>(widget_.mediaItems.size());
  if (n > 1 && skips < n) {
    skipTimer = after(0ms, [this] {
      const int count = static_cast<int>(widget_.mediaItems.size());
      mediaIndex = count > 0 ? (mediaIndex + 1) % count : 0;
      _initializeNextMedia();
    });
    return;
  }
  skips = 0;
  _scheduleAdSlotRecheck();
}

void VideoPlaylistWidgetState::_scheduleAdSlotRecheck() {
  skipTimer.reset();
  skipTimer = after(8s, [this] { _initializeNextMedia(); });
}

void VideoPlaylistWidgetState::_onAppStopRequested(long long delayMs, bool) {
  appStopTimer.reset();
  appStopTimer = after(Millis(std::max<long long>(0, delayMs)), [this] { _onMediaEnd(); });
}

}  // namespace lv::campaign_view
