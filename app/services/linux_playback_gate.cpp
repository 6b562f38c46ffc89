#include "services/linux_playback_gate.hpp"

#include <tuple>
#include <vector>

#include "core/time_limit.hpp"
#include "platform/video_player.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"

namespace lv {

LinuxPlaybackGate& LinuxPlaybackGate::instance() {
  static LinuxPlaybackGate* gate = new LinuxPlaybackGate();  // never disposed
  return *gate;
}

LinuxPlaybackGate::LinuxPlaybackGate() : startMs_(Clock::instance().monotonicMicros() / 1000) {
  configurationListener_ = ListenerHandle(LinuxConfiguration::instance(), [this] { update(); });
  interactivityListener_ = ListenerHandle(LinuxInteractivity::instance(), [this] { update(); });
  kioskListener_ = ListenerHandle(KioskCampaignService::instance(), [this] { update(); });
}

int64_t LinuxPlaybackGate::stopwatchMs() const { return Clock::instance().monotonicMicros() / 1000 - startMs_; }

std::optional<bool> LinuxPlaybackGate::triggered(const VideoController* controller) const {
  auto it = videos_.find(controller);
  if (it == videos_.end()) return std::nullopt;
  return it->second.triggered;
}

bool LinuxPlaybackGate::allowed(bool triggered) const {
  if (!LinuxConfiguration::instance().scheduleActive) return false;
  const LinuxInteractivity& trigger = LinuxInteractivity::instance();
  if (triggered) return trigger.current() != nullptr;
  if (trigger.current() && !trigger.overlay()) return false;
  return !KioskCampaignService::instance().showing();
}

// ---------------------------------------------------------------- registration

void LinuxPlaybackGate::registerController(const std::shared_ptr<VideoController>& controller, bool triggered) {
  if (!controller || videos_.count(controller.get())) return;
  const VideoController* key = controller.get();
  Video& video = videos_[key];
  video.controller = controller;
  video.triggered = triggered;
  if (!watchTimer_) watchTimer_ = Clock::instance().periodic(kWatchPeriod, [this] { watchTick(); });
  video.listener = ListenerHandle(*controller, [this, key] { onControllerChanged(key); });
  _checkProgress(key);
  _apply(key);
}

void LinuxPlaybackGate::remove(const std::shared_ptr<VideoController>& controller) {
  if (!controller) return;
  const VideoController* key = controller.get();
  videos_.erase(key);  // detaches the listener
  if (videos_.empty()) watchTimer_.reset();
  pausedByGate_.erase(key);
  busy_.erase(key);
  applyAfterBusy_.erase(key);
}

void LinuxPlaybackGate::update() {
  std::vector<const VideoController*> keys;
  for (const auto& [key, video] : videos_) keys.push_back(key);
  for (const VideoController* key : keys) _apply(key);
}

void LinuxPlaybackGate::onControllerChanged(const VideoController* key) {
  auto it = videos_.find(key);
  if (it == videos_.end()) return;
  Video& video = it->second;
  const VideoValue& v = video.controller->value();
  auto look = std::make_tuple(v.initialized, v.playing, v.buffering, v.looping, v.hasError(), v.duration);
  const int64_t now = stopwatchMs();
  if (video.lastLook == look && now - video.lastLookMs < kPositionReadIntervalMs) return;
  video.lastLook = look;
  video.lastLookMs = now;
  _checkProgress(key);
  _apply(key);
}

void LinuxPlaybackGate::watchTick() {
  std::vector<const VideoController*> keys;
  for (const auto& [key, video] : videos_) keys.push_back(key);
  for (const VideoController* key : keys) _checkProgress(key);
}

// ---------------------------------------------------------------- the rule

void LinuxPlaybackGate::_apply(const VideoController* key) {
  if (busy_.count(key)) {
    // Applied once the operation in progress is over, so the latest rule always wins.
    applyAfterBusy_.insert(key);
    return;
  }
  auto it = videos_.find(key);
  if (it == videos_.end() || !it->second.controller->value().initialized) return;
  spawn(applyRule(it->second.controller, allowed(it->second.triggered)), "playback gate");
}

Task<void> LinuxPlaybackGate::applyRule(std::shared_ptr<VideoController> controller, bool allowedNow) {
  const VideoController* key = controller.get();
  busy_.insert(key);
  bool failed = false;
  try {
    if (!allowedNow && controller->value().playing) {
      pausedByGate_.insert(key);
      co_await controller->pause();
    } else if (allowedNow && pausedByGate_.erase(key)) {
      co_await controller->play();
    }
  } catch (...) {
    failed = true;
  }
  busy_.erase(key);
  if (failed) {
    remove(controller);
    co_return;
  }
  endBusy(key);
}

void LinuxPlaybackGate::endBusy(const VideoController* key) {
  if (!videos_.count(key)) {
    // Unregistered meanwhile: nothing of it may stay behind for a later video at that address.
    pausedByGate_.erase(key);
    applyAfterBusy_.erase(key);
    return;
  }
  if (applyAfterBusy_.erase(key)) _apply(key);
}

// ---------------------------------------------------------------- stalls

void LinuxPlaybackGate::_checkProgress(const VideoController* key) {
  auto it = videos_.find(key);
  if (it == videos_.end() || busy_.count(key)) return;
  Video& video = it->second;
  const VideoValue& v = video.controller->value();
  const bool ended = !v.looping && v.duration > Millis(0) && v.position >= v.duration;
  const bool eligible = v.initialized && v.playing && !ended && allowed(video.triggered);
  if (video.health.sample(v.buffering, eligible, stopwatchMs(), v.position))
    spawn(_recover(video.controller), "playback stall recovery");
}

Task<void> LinuxPlaybackGate::_recover(std::shared_ptr<VideoController> controller) {
  const VideoController* key = controller.get();
  if (busy_.count(key)) co_return;
  busy_.insert(key);
  try {
    DiagnosticsDetails details;
    details.incident = "playback_stall";
    co_await LinuxDiagnostics::instance().record(kStallMessage, "error", details);
    const Millis position = controller->value().position;
    co_await waitWithin(launch(nudge(controller, position)), kRecoveryLimit);
  } catch (...) {
    // The next stall report tries again.
  }
  busy_.erase(key);
  endBusy(key);
}

Task<void> LinuxPlaybackGate::nudge(std::shared_ptr<VideoController> controller, Millis position) {
  co_await controller->pause();
  co_await controller->seekTo(position);
  auto it = videos_.find(controller.get());
  if (it == videos_.end()) co_return;
  if (allowed(it->second.triggered)) {
    co_await controller->play();
  } else {
    // Paused on the gate's account: it plays again once the rule allows it.
    pausedByGate_.insert(controller.get());
  }
}

}  // namespace lv
