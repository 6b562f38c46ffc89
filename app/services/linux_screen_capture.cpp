#include "services/linux_screen_capture.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "core/paths.hpp"
#include "core/serial_chain.hpp"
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

std::string screenCaptureFolder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && dirExists(runtime)) return joinPath(runtime, "lumenvia-player");
  return joinPath(Paths::get().stateDir, "captures");
}

namespace {
// A new empty frame file of a unique name in the private folder, opened exclusively (0600).
std::optional<std::string> newFrameFile(std::string& error) {
  std::string folder = screenCaptureFolder();
  if (!makePrivateDir(folder)) {
    error = "cannot create " + folder;
    return std::nullopt;
  }
  std::string pattern = joinPath(folder, "frame-XXXXXX.jpg");
  int fd = g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create a frame file in " + folder + ": " + g_strerror(errno);
    return std::nullopt;
  }
  ::close(fd);
  return pattern;
}

// Removes the frame file when the shot is over, whatever its outcome.
struct FrameFile {
  std::string path;
  ~FrameFile() {
    if (!path.empty()) removeFile(path);
  }
};

Task<std::optional<std::string>> captureOnce() {
  std::string error;
  std::optional<std::string> created = newFrameFile(error);
  if (!created) {
    std::cout << "MQTT_LOGS:: scrot exception: " << error << std::endl;
    co_return std::nullopt;
  }
  FrameFile frame{*created};
  const std::string& path = frame.path;
  LinuxRemoteBackend& backend = LinuxRemoteBackend::instance();
  if (backend.displayKind == LinuxDisplaySession::wayland) {
    std::optional<std::string> bytes = co_await backend.capture(path);
    if (bytes) co_return bytes;
  }
  if (fileExists(path)) removeFile(path);
  ProcessRequest request;
  request.argv = {"scrot", "--overwrite", "--quality", std::to_string(kScrotQuality), path};
  request.timeout = kCaptureProgramLimit;
  std::string display = xDisplayName();
  request.extraEnv["DISPLAY"] = display;
  ProcessResult run = co_await ProcessRunner::instance().run(std::move(request));
  if (!run.started) {
    std::cout << "MQTT_LOGS:: scrot exception: " << run.error << std::endl;
    co_return grabDirectly(display, path);
  }
  if (run.timedOut) {
    std::cout << "MQTT_LOGS:: scrot exception: " << run.error << std::endl;
    co_return std::nullopt;
  }
  if (run.exitCode != 0) {
    std::cout << "MQTT_LOGS:: scrot failed (exit " << run.exitCode << "): stderr=\"" << run.stderrText << "\" stdout=\""
              << run.stdoutText << "\"" << std::endl;
    co_return std::nullopt;
  }
  co_return writtenFrame(path);
}

SerialChain& shots() {
  static SerialChain chain;
  return chain;
}
}  // namespace

Task<std::optional<std::string>> captureLinuxScreen() {
  // One shot at a time: a scheduled and a requested proof screenshot never run the capture
  // programs side by side.
  co_return co_await shots().enqueue<std::optional<std::string>>([] { return captureOnce(); });
}

}  // namespace lv
