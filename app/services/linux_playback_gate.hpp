// The one process-wide gate every signage and trigger video is registered with while it is
// open. It knows each registered video controller and whether it plays trigger content.
#pragma once

#include <map>
#include <memory>
#include <optional>

namespace lv {

class VideoController;

class LinuxPlaybackGate {
 public:
  static LinuxPlaybackGate& instance();

  // Registers a controller (before it is initialised); one already registered stays unchanged.
  void registerController(const std::shared_ptr<VideoController>& controller, bool triggered = false);
  // Unregisters; nullptr does nothing.
  void remove(const std::shared_ptr<VideoController>& controller);

  bool isRegistered(const VideoController* controller) const { return videos_.count(controller) > 0; }
  // The triggered flag of a registered controller; none when it is not registered.
  std::optional<bool> triggered(const VideoController* controller) const;
  size_t registeredCount() const { return videos_.size(); }

 private:
  struct Video {
    std::shared_ptr<VideoController> controller;
    bool triggered = false;
  };
  std::map<const VideoController*, Video> videos_;
};

}  // namespace lv
