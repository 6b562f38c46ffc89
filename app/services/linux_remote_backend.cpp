#include "services/linux_remote_backend.hpp"

#include <glib.h>

#include <iostream>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/process_runner.hpp"

namespace lv {

LinuxDisplaySession linuxDisplaySession() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  return display && !trim(display).empty() ? LinuxDisplaySession::wayland : LinuxDisplaySession::x11;
}

LinuxRemoteBackend& LinuxRemoteBackend::instance() {
  static LinuxRemoteBackend backend;
  return backend;
}

void LinuxRemoteBackend::logInputOnce(const std::string& message) {
  if (inputMessageShown_) return;
  inputMessageShown_ = true;
  std::cout << "MQTT_LOGS:: " << message << std::endl;
}

Task<bool> LinuxRemoteBackend::inputAvailable() {
  std::string script = joinPath(Paths::get().executableDir, "kiosk/wayland_input.py");
  if (!fileExists(script)) {
    logInputOnce("Wayland remote input helper (kiosk/wayland_input.py) is missing from the bundle");
    co_return false;
  }
  std::vector<std::string> argv{"python3", script, "check"};
  ProcessResult r = co_await runProcess(std::move(argv), Millis(10000));
  if (r.ok()) co_return true;
  if (!r.started || r.timedOut)
    logInputOnce("Wayland remote input unavailable: " + r.error);
  else
    logInputOnce("Wayland remote input unavailable: " + trim(r.stdoutText + "\n" + r.stderrText));
  co_return false;
}

}  // namespace lv
