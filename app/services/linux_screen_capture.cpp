#include "services/linux_screen_capture.hpp"

#include <glib.h>

#include <iostream>

#include "core/paths.hpp"
#include "platform/process_runner.hpp"
#include "platform/x11_screen_grab.hpp"
#include "services/linux_remote_backend.hpp"

namespace lv {

namespace {
constexpr int kScrotQuality = 60;

std::string xDisplayName() {
  const char* display = g_getenv("DISPLAY");
  return display && *display ? display : ":0";
}

// The frame file's bytes once a capture program has written it.
std::optional<std::string> writtenFrame(const std::string& path) {
  if (!fileExists(path)) {
    std::cout << "MQTT_LOGS:: scrot reported success but output file is missing" << std::endl;
    return std::nullopt;
  }
  std::optional<std::string> bytes = readFileText(path);
  if (!bytes) {
    std::cout << "MQTT_LOGS:: scrot exception: cannot read " << path << std::endl;
    return std::nullopt;
  }
  if (bytes->empty()) {
    std::cout << "MQTT_LOGS:: scrot produced an empty file, treating as failure" << std::endl;
    return std::nullopt;
  }
  return bytes;
}

// Without scrot on the machine: the same picture, read from the X server in-process.
std::optional<std::string> grabDirectly(const std::string& display, const std::string& path) {
  std::string error;
  if (!grabX11ScreenToJpeg(display, path, kScrotQuality, error)) {
    std::cout << "MQTT_LOGS:: X display capture failed: " << error << std::endl;
    return std::nullopt;
  }
  return writtenFrame(path);
}
}  // namespace

std::string remoteViewFramePath() { return Paths::get().tempDir + "/lumenvia_remote_view_frame.jpg"; }

Task<std::optional<std::string>> captureLinuxScreen() {
  std::string path = remoteViewFramePath();
  LinuxRemoteBackend& backend = LinuxRemoteBackend::instance();
  if (backend.displayKind == LinuxDisplaySession::wayland) {
    std::optional<std::string> bytes = co_await backend.capture(path);
    if (bytes) co_return bytes;
  }
  if (fileExists(path)) removeFile(path);
  ProcessRequest request;
  request.argv = {"scrot", "--overwrite", "--quality", std::to_string(kScrotQuality), path};
  std::string display = xDisplayName();
  request.extraEnv["DISPLAY"] = display;
  ProcessResult run = co_await ProcessRunner::instance().run(std::move(request));
  if (!run.started) {
    std::cout << "MQTT_LOGS:: scrot exception: " << run.error << std::endl;
    co_return grabDirectly(display, path);
  }
  if (run.exitCode != 0) {
    std::cout << "MQTT_LOGS:: scrot failed (exit " << run.exitCode << "): stderr=\"" << run.stderrText << "\" stdout=\""
              << run.stdoutText << "\"" << std::endl;
    co_return std::nullopt;
  }
  co_return writtenFrame(path);
}

}  // namespace lv
