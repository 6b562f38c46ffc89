#include "models/compaign_ads.hpp"
#include "models/compaign_registry.hpp"
#include "utils/media_items.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

using namespace std::chrono_literals;

VideoPlaylistWidgetState::VideoPlaylistWidgetState(VideoPlaylistWidget widget,
                                                   std::shared_ptr<const ZoneEnvironment> env)
    : widget_(std::move(widget)), env_(env ? std::move(env) : std::make_shared<const ZoneEnvironment>()) {
  lastBoundary = Clock::instance().now();
  itemStart = lastBoundary;
}

VideoPlaylistWidgetState::~VideoPlaylistWidgetState() { dispose(); }

void VideoPlaylistWidgetState::initState() {
  if (disposed) return;
  checkTimer = Clock::instance().periodic(8s, [this] {
    if (disposed) return;
    step([this] {
      _checkCampaignRestrictions();
      _checkAdSlotSchedule();
    });
  });
  step([this] { _initializeNextMedia(); });
}

void VideoPlaylistWidgetState::didUpdateWidget(VideoPlaylistWidget next) {
  if (disposed) return;
  step([&] {
    VideoPlaylistWidget old = std::move(widget_);
    widget_ = std::move(next);
    holdsAds.reset();
    bool unchanged = old.campaignId == widget_.campaignId && old.zoneId == widget_.zoneId &&
                     sameMediaItems(old.mediaItems, widget_.mediaItems);
    if (!unchanged) {
      _resetState();
      return;
    }
    auto creativeAt = [this](const MediaItemList& items) {
      // Only an ad slot's creative comes later; another item's address is its own, and copying
      // it at every rebuild costs as much as it is long.
      if (mediaIndex < 0 || mediaIndex >= static_cast<int>(items.size()) || !items[mediaIndex] ||
          !isAd(*items[mediaIndex]))
        return std::string();
      return env_->adCreativeUrl(*items[mediaIndex]);
    };
    std::string before = creativeAt(old.mediaItems);
    std::string now = creativeAt(widget_.mediaItems);
    if (before == now || now.empty()) return;
    zonePrint("[AdPoP] Ad creative URL became available, restarting slot session");
    adCompletedSent = false;
    adNotShownSent = false;
    adRunKey.reset();
    _initializeNextMedia();
  });
}

void VideoPlaylistWidgetState::_resetState() {
  mediaIndex = 0;
  skips = 0;
  skipTimer.reset();
  durationTimer.reset();
  adRunKey.reset();
  adCompletedSent = false;
  adNotShownSent = false;
  unchargedAdStart.reset();  // cut before its creative showed
  builderCache.clear();
  opacity = 1.0;
  requestRedraw();
  _initializeNextMedia();
}

void VideoPlaylistWidgetState::dispose() {
  if (disposed) return;
  disposed = true;
  *alive_ = false;
  unchargedAdStart.reset();  // cut before its creative showed
  durationTimer.reset();
  checkTimer.reset();
  skipTimer.reset();
  appStopTimer.reset();
  fadeTimer.reset();
}

// ---------------------------------------------------------------- steps and redraws

void VideoPlaylistWidgetState::step(const std::function<void()>& body) {
  ++stepDepth_;
  body();
  --stepDepth_;
  if (stepDepth_ == 0) flushRedraw();
}

void VideoPlaylistWidgetState::flushRedraw() {
  while (redrawPending_ && !disposed) {
    redrawPending_ = false;
    if (!onRedraw) return;
    ++stepDepth_;
    onRedraw();
    --stepDepth_;
  }
}

TimerPtr VideoPlaylistWidgetState::after(Millis delay, std::function<void()> body) {
  // Cap at what a GLib timeout can hold (about 24 days).
  Millis capped = std::min(delay, Millis(0x7fffffff));
  return Clock::instance().oneShot(capped, [this, body = std::move(body)] {
    if (disposed) return;
    step(body);
  });
}

std::function<void()> VideoPlaylistWidgetState::mediaEndCallback() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive] {
    auto a = alive.lock();
    if (!a || !*a || disposed) return;
    step([this] { _onMediaEnd(); });
  };
}

void VideoPlaylistWidgetState::contentShown(bool shown) {
  // Told from inside a redraw too: it only notes what the element says.
  if (disposed || pageEnded) return;
  if (!shown) {
    if (mediaShown == MediaShown::untold) mediaShown = MediaShown::notYet;
    return;
  }
  mediaShown = MediaShown::shown;
  chargeAdStart();
}

void VideoPlaylistWidgetState::chargeAdStart() {
  if (!unchargedAdStart) return;
  AdStart start = std::move(*unchargedAdStart);
  unchargedAdStart.reset();
  env_->adRecordStart(start.slotTimelineId, start.at);
}

void VideoPlaylistWidgetState::settleAdStart() {
  if (mediaShown == MediaShown::untold) chargeAdStart();
  unchargedAdStart.reset();
}

std::function<void()> VideoPlaylistWidgetState::pageEndedCallback() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive] {
    auto a = alive.lock();
    if (!a || !*a || disposed) return;
    mediaShown = MediaShown::notYet;
    pageEnded = true;
  };
}

std::function<void(long long, bool)> VideoPlaylistWidgetState::appStopCallback() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive](long long delayMs, bool flag) {
    auto a = alive.lock();
    if (!a || !*a || disposed) return;
    step([&] { _onAppStopRequested(delayMs, flag); });
  };
}

// ---------------------------------------------------------------- items

MediaItemPtr VideoPlaylistWidgetState::resolvedItemAt(int index) const {
  const MediaItemList& items = widget_.mediaItems;
  if (items.empty()) return blankMediaItem();
  MediaItemPtr item = (index >= 0 && index < static_cast<int>(items.size())) ? items[index] : items.front();
  if (!item) return blankMediaItem();
  MediaItemPtr resolved = resolveCompositionMediaItem(item, linkableCampaignsOf(widget_));
  return resolved ? resolved : item;
}

MediaItemPtr VideoPlaylistWidgetState::slotMedia() const {
  const MediaItemList& items = widget_.mediaItems;
  if (mediaIndex >= 0 && mediaIndex < static_cast<int>(items.size()) && items[mediaIndex]) return items[mediaIndex];
  return blankMediaItem();
}

bool VideoPlaylistWidgetState::isAd(const MediaItem& item) const { return MediaItemAdExtensions::isAd(item); }

}  // namespace lv::campaign_view
