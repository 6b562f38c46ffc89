// The one process-wide gate every signage, trigger and playlist video is registered with while
// it is open. It decides whether each registered video may play now (working hours, a trigger
// on screen, a kiosk page on screen), pauses the ones that may not, resumes the ones it paused
// itself once they may again, and watches the playing ones: a video whose position stops
// moving is reported as a "playback_stall" incident and nudged back to life by a pause, a seek
// to the same position and a new play.
//
// It follows the working schedule, the trigger engine and the kiosk runtime through their
// change notifications from its creation on. All on the main loop; time from Clock::instance().
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"
#include "services/linux_playback_health.hpp"

namespace lv {

class VideoController;

class LinuxPlaybackGate {
 public:
  static constexpr Millis kWatchPeriod{5000};
  static constexpr Millis kRecoveryLimit{10000};
  // The video backend reports every position change; between changes of anything else the
  // gate looks at a video at most this often.
  static constexpr int64_t kPositionReadIntervalMs = 1000;
  static constexpr const char* kStallMessage = "Video position stopped progressing; attempting decoder recovery";

  // Created on first use and never disposed.
  static LinuxPlaybackGate& instance();

  // Registers a controller (before it is initialised); one already registered stays unchanged.
  void registerController(const std::shared_ptr<VideoController>& controller, bool triggered = false);
  // Unregisters; nullptr does nothing.
  void remove(const std::shared_ptr<VideoController>& controller);
  // Applies the rule to every registered video again.
  void update();

  // Whether a video with that triggered flag may play now.
  bool allowed(bool triggered) const;

  bool isRegistered(const VideoController* controller) const { return videos_.count(controller) > 0; }
  // The triggered flag of a registered controller; none when it is not registered.
  std::optional<bool> triggered(const VideoController* controller) const;
  size_t registeredCount() const { return videos_.size(); }
  bool pausedByGate(const VideoController* controller) const { return pausedByGate_.count(controller) > 0; }
  bool busy(const VideoController* controller) const { return busy_.count(controller) > 0; }
  // The 5-second watch runs (while at least one video is registered).
  bool watching() const { return watchTimer_ != nullptr; }

 private:
  LinuxPlaybackGate();

  struct Video {
    std::shared_ptr<VideoController> controller;
    bool triggered = false;
    LinuxPlaybackHealth health;
    ListenerHandle listener;
    // What the gate last looked at, to let pure position changes through only now and then.
    std::optional<std::tuple<bool, bool, bool, bool, bool, Millis>> lastLook;
    int64_t lastLookMs = 0;
  };

  int64_t stopwatchMs() const;
  void onControllerChanged(const VideoController* controller);
  void watchTick();
  void _apply(const VideoController* controller);
  void _checkProgress(const VideoController* controller);
  Task<void> applyRule(std::shared_ptr<VideoController> controller, bool allowedNow);
  Task<void> _recover(std::shared_ptr<VideoController> controller);
  Task<void> nudge(std::shared_ptr<VideoController> controller, Millis position);
  void endBusy(const VideoController* controller);

  int64_t startMs_;
  std::map<const VideoController*, Video> videos_;
  TimerPtr watchTimer_;
  std::set<const VideoController*> pausedByGate_;
  std::set<const VideoController*> busy_;
  // Videos whose rule changed while they were busy: the rule is applied again once they are not.
  std::set<const VideoController*> applyAfterBusy_;
  ListenerHandle configurationListener_;
  ListenerHandle interactivityListener_;
  ListenerHandle kioskListener_;
};

}  // namespace lv
