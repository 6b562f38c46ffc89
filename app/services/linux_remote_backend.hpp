// The kind of display session, and the Wayland-only screen backend: screen capture with
// `grim` for proof screenshots and the probe of the Wayland input script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/task.hpp"
#include "platform/process_runner.hpp"

namespace lv {

enum class LinuxDisplaySession { x11, wayland };

// Wayland when WAYLAND_DISPLAY is set and not blank; read afresh at every call.
LinuxDisplaySession linuxDisplaySession();

// `grim` writing a JPEG of quality 60, or a PNG of compression level 1, to path.
std::vector<std::string> grimArguments(const std::string& path);
std::vector<std::string> grimPngArguments(const std::string& path);
// The standard error of a `grim` built without JPEG support.
bool grimLacksJpeg(const std::string& text);

// Runs a program to its end; a run that has not ended after 10 s gives timedOut.
Task<ProcessResult> _runProcess(std::string program, std::vector<std::string> arguments);

class LinuxRemoteBackend {
 public:
  using Runner = std::function<Task<ProcessResult>(std::string, std::vector<std::string>)>;

  // Tests make their own; the player uses the one instance.
  LinuxRemoteBackend();
  static LinuxRemoteBackend& instance();
  // Tests: the backend instance() gives; nullptr restores the process-wide one.
  static void setInstanceForTests(LinuxRemoteBackend* backend);

  // Captures the whole screen with `grim` into path and returns the file's bytes (JPEG, or PNG
  // once grim has said it cannot write JPEG); none on any failure. The file stays.
  Task<std::optional<std::string>> capture(std::string path);
  // Whether the Wayland input script can inject input (`python3 <script> check` exits 0). The
  // first reason it cannot is printed once per process. Never fails.
  Task<bool> inputAvailable();

  // "kiosk/wayland_input.py" beside the running program, else in the package's library
  // folder; none when neither exists.
  static std::optional<std::string> waylandInputScript();

  const LinuxDisplaySession displayKind;
  Runner runProcess = _runProcess;
  bool pngMode() const { return pngMode_; }

 private:
  // Prints "MQTT_LOGS:: <message>" unless the flag is already set, and sets it.
  static void _logOnce(bool& shown, const std::string& message);

  bool captureMessageShown_ = false;
  bool inputMessageShown_ = false;
  bool pngMode_ = false;
};

}  // namespace lv
