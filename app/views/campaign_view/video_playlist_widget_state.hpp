// The zone media loop: plays the items of one zone one after the other, for ever. For every
// item it decides whether it may play now (advertising frequency, flight window, restrictions),
// shows it for its duration, fades out, moves on and fades in; every 8 seconds it re-tests the
// campaign's restrictions and, in zones with advertising, the current item's schedule.
//
// The loop knows nothing of GTK: it keeps the state that the drawing side reads (index,
// opacity, builder cache, item start) and asks for a redraw through onRedraw. Redraw requests
// made during one step are merged into one call at the end of that step. All timers run on
// Clock::instance(). Its methods are split over several source files by concern:
//   zone_loop_lifecycle.cpp  start, updates from the screen above, reset, disposal
//   zone_loop_gates.cpp      evaluating the current item and its gates
//   zone_loop_loading.cpp    what each media type needs once it passed
//   zone_loop_timing.cpp     duration, end of an item, skips, rechecks, page stop requests
//   zone_loop_checks.cpp     the 8-second check
//   zone_loop_reports.cpp    proof-of-play hand-off and advertising runs
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "views/campaign_view/video_playlist_widget.hpp"
#include "views/campaign_view/zone_environment.hpp"

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

// Builds one media element; cached per key so that an element keeps what it first showed.
using ElementBuilder = std::function<GtkWidget*()>;

class VideoPlaylistWidgetState {
 public:
  VideoPlaylistWidgetState(VideoPlaylistWidget widget, std::shared_ptr<const ZoneEnvironment> env);
  ~VideoPlaylistWidgetState();
  VideoPlaylistWidgetState(const VideoPlaylistWidgetState&) = delete;
  VideoPlaylistWidgetState& operator=(const VideoPlaylistWidgetState&) = delete;

  // ---- life cycle
  void initState();                               // starts the 8-second check and the first item
  void didUpdateWidget(VideoPlaylistWidget next);  // a new construction under the same identity
  void dispose();                                 // cancels every timer; later calls do nothing
  std::function<void()> onRedraw;                 // set by the drawing side

  const VideoPlaylistWidget& widget() const { return widget_; }
  const ZoneEnvironment& env() const { return *env_; }
  const std::shared_ptr<const ZoneEnvironment>& sharedEnv() const { return env_; }
  // Expires when the loop is destroyed; holds false once it is disposed.
  std::weak_ptr<bool> lifetime() const { return alive_; }

  // ---- state read by the drawing side and tests
  int mediaIndex = 0;
  WallTime lastBoundary;  // start of the next proof-of-play report
  WallTime itemStart;     // when the current item passed its gates
  TimerPtr durationTimer;
  TimerPtr checkTimer;
  TimerPtr skipTimer;
  TimerPtr appStopTimer;
  TimerPtr fadeTimer;  // the 500 ms between fading out and the next item
  double opacity = 1.0;
  std::map<std::string, ElementBuilder> builderCache;
  std::optional<std::string> adRunKey;
  bool adCompletedSent = false;
  bool adFailedReported = false;
  bool lastAllowed = false;
  // Whether the zone's items hold an advertising item, worked out at the first 8-second check
  // after the items came: a zone of hundreds of thousands of items would be walked every 8 s.
  // Whether an item is one stays as it was read (downloads change only its sources).
  std::optional<bool> holdsAds;
  // Whether the item on screen showed its media, as its element tells: an item whose element
  // never showed it is no play, and an advertising item's start is charged once its creative
  // shows. Untold (a loop nobody draws) counts as shown.
  enum class MediaShown { untold, notYet, shown };
  MediaShown mediaShown = MediaShown::untold;
  // The page on screen was ended for the memory its process held: this showing is not shown,
  // whatever the page says once it is loaded again.
  bool pageEnded = false;
  // The start of the advertising item on screen, not charged to its caps until its creative
  // shows: a showing cut before that costs nothing.
  struct AdStart {
    std::string slotTimelineId;
    WallTime at;
  };
  std::optional<AdStart> unchargedAdStart;
  bool adNotShownSent = false;  // the failure of this advertising run's unseen creative was sent
  int skips = 0;
  bool disposed = false;

  // ---- items
  // resolveCompositionMediaItem of the item at index; outside the list the first item; an
  // empty list gives a blank item.
  MediaItemPtr resolvedItemAt(int index) const;
  // The item at mediaIndex as listed (not resolved), or a blank item outside the list.
  MediaItemPtr slotMedia() const;
  bool isAd(const MediaItem& item) const;

  // ---- operations
  void _initializeNextMedia();
  void _loadMedia(const MediaItemPtr& item);
  void _startMediaLoop(long long seconds, const MediaItemPtr& item);
  void _onMediaEnd();
  void _reportPlay();
  void _sendAdProofOfPlay(const MediaItemPtr& item, const std::string& status,
                          std::optional<int> completionPercent = std::nullopt,
                          std::optional<std::string> errorMessage = std::nullopt);
  void _ensureAdSlotProofOfPlaySession(const MediaItemPtr& item);
  int _parseZoneId() const;
  void _skipCurrentItem();
  void _scheduleAdSlotRecheck();
  void _stopMedia();
  void _resetState();
  void _checkCampaignRestrictions();
  void _checkAdSlotSchedule();
  bool _isScheduleAllowedForCurrentMedia() const;
  // A web-application page asks to end its item after delayMs milliseconds (flag unused).
  void _onAppStopRequested(long long delayMs, bool flag);

  // shouldPlayMediaForSchedule with the player model's restriction test.
  bool scheduleAllows(const MediaItem& item) const;
  void requestRedraw() { redrawPending_ = true; }

  // Callbacks handed to media elements: they do nothing once the loop is gone.
  std::function<void()> mediaEndCallback();
  std::function<void(long long, bool)> appStopCallback();
  // What the element of the current item says of its media, on every change and redraw.
  void contentShown(bool shown);
  // For the page elements: a page ended before its item's end was not shown (an element lives
  // for one showing, so it speaks of the item on screen).
  std::function<void()> pageEndedCallback();

 private:
  // Runs one step of the loop (a timer, a life-cycle call, an element's callback) and then
  // the redraw it asked for.
  void step(const std::function<void()>& body);
  void flushRedraw();
  bool restrictionsPass(const RestrictionList& restrictions) const;
  // At the end or stop of an item: a start nobody told about is charged as it always was; one
  // whose creative never showed is dropped.
  void settleAdStart();
  void chargeAdStart();
  TimerPtr after(Millis delay, std::function<void()> body);

  VideoPlaylistWidget widget_;
  std::shared_ptr<const ZoneEnvironment> env_;
  bool redrawPending_ = false;
  int stepDepth_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv::campaign_view
