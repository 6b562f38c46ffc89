#include "services/linux_playback_gate.hpp"

#include "platform/video_player.hpp"

namespace lv {

LinuxPlaybackGate& LinuxPlaybackGate::instance() {
  static LinuxPlaybackGate* gate = new LinuxPlaybackGate();  // never disposed
  return *gate;
}

void LinuxPlaybackGate::registerController(const std::shared_ptr<VideoController>& controller, bool triggered) {
  if (!controller || videos_.count(controller.get())) return;
  videos_[controller.get()] = Video{controller, triggered};
}

void LinuxPlaybackGate::remove(const std::shared_ptr<VideoController>& controller) {
  if (!controller) return;
  videos_.erase(controller.get());
}

std::optional<bool> LinuxPlaybackGate::triggered(const VideoController* controller) const {
  auto it = videos_.find(controller);
  if (it == videos_.end()) return std::nullopt;
  return it->second.triggered;
}

}  // namespace lv
