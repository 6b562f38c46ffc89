// The kind of display session, and the Wayland-only screen backend (remote-input probe).
#pragma once

#include "core/task.hpp"

namespace lv {

enum class LinuxDisplaySession { x11, wayland };

// Wayland when WAYLAND_DISPLAY is set and not blank; read afresh at every call.
LinuxDisplaySession linuxDisplaySession();

class LinuxRemoteBackend {
 public:
  static LinuxRemoteBackend& instance();

  // Whether the Wayland input script ("kiosk/wayland_input.py" beside the executable) works:
  // runs `python3 <script> check`; true exactly on exit status 0. The first reason it does not
  // work is printed once. Never fails.
  Task<bool> inputAvailable();

 private:
  void logInputOnce(const std::string& message);
  bool inputMessageShown_ = false;
};

}  // namespace lv
