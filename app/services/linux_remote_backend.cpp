#include "services/linux_remote_backend.hpp"

#include <glib.h>

#include <iostream>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace lv {

namespace {
constexpr Millis kProgramTimeout{10000};

// Standard output and standard error of a run, one after the other.
std::string joinedOutput(const ProcessResult& run) {
  if (run.stdoutText.empty() || run.stderrText.empty()) return trim(run.stdoutText + run.stderrText);
  return trim(run.stdoutText + "\n" + run.stderrText);
}
}  // namespace

LinuxDisplaySession linuxDisplaySession() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  return display && !trim(display).empty() ? LinuxDisplaySession::wayland : LinuxDisplaySession::x11;
}

std::vector<std::string> grimArguments(const std::string& path) { return {"-t", "jpeg", "-q", "60", path}; }

std::vector<std::string> grimPngArguments(const std::string& path) { return {"-t", "png", "-l", "1", path}; }

bool grimLacksJpeg(const std::string& text) { return contains(toLower(text), "jpeg support disabled"); }

Task<ProcessResult> _runProcess(std::string program, std::vector<std::string> arguments) {
  ProcessRequest request;
  request.argv.push_back(std::move(program));
  for (auto& a : arguments) request.argv.push_back(std::move(a));
  request.timeout = kProgramTimeout;
  co_return co_await ProcessRunner::instance().run(std::move(request));
}

LinuxRemoteBackend::LinuxRemoteBackend() : displayKind(linuxDisplaySession()) {}

namespace {
LinuxRemoteBackend*& installedRemoteBackend() {
  static LinuxRemoteBackend* backend = nullptr;
  return backend;
}
}  // namespace

LinuxRemoteBackend& LinuxRemoteBackend::instance() {
  if (LinuxRemoteBackend* installed = installedRemoteBackend()) return *installed;
  static LinuxRemoteBackend backend;
  return backend;
}

void LinuxRemoteBackend::setInstanceForTests(LinuxRemoteBackend* backend) { installedRemoteBackend() = backend; }

void LinuxRemoteBackend::_logOnce(bool& shown, const std::string& message) {
  if (shown) return;
  shown = true;
  std::cout << "MQTT_LOGS:: " << message << std::endl;
}

std::optional<std::string> LinuxRemoteBackend::waylandInputScript() { return findPackageFile("kiosk/wayland_input.py"); }

Task<std::optional<std::string>> LinuxRemoteBackend::capture(std::string path) {
  if (fileExists(path)) removeFile(path);
  // The arguments are named values: g++ 12 destroys a temporary made by a conditional inside
  // a co_await twice.
  std::vector<std::string> arguments = pngMode_ ? grimPngArguments(path) : grimArguments(path);
  ProcessResult run = co_await runProcess("grim", std::move(arguments));
  if (run.started && !run.timedOut && run.exitCode != 0 && !pngMode_ && grimLacksJpeg(run.stderrText)) {
    pngMode_ = true;
    std::cout << "MQTT_LOGS:: grim has no JPEG support; capturing PNG instead" << std::endl;
    std::vector<std::string> pngArguments = grimPngArguments(path);
    run = co_await runProcess("grim", std::move(pngArguments));
  }
  if (!run.started) {
    _logOnce(captureMessageShown_, "grim is not installed (sudo apt install grim): " + run.error);
    co_return std::nullopt;
  }
  if (run.timedOut) {
    std::cout << "MQTT_LOGS:: grim exception: " << run.error << std::endl;
    co_return std::nullopt;
  }
  if (run.exitCode != 0) {
    std::cout << "MQTT_LOGS:: grim failed (exit " << run.exitCode << "): " << run.stderrText << std::endl;
    co_return std::nullopt;
  }
  if (!fileExists(path)) co_return std::nullopt;
  std::optional<std::string> bytes = readFileText(path);
  if (!bytes) {
    std::cout << "MQTT_LOGS:: grim exception: cannot read " << path << std::endl;
    co_return std::nullopt;
  }
  if (bytes->empty()) co_return std::nullopt;
  co_return bytes;
}

Task<bool> LinuxRemoteBackend::inputAvailable() {
  std::optional<std::string> script = waylandInputScript();
  if (!script) {
    _logOnce(inputMessageShown_, "Wayland remote input helper (kiosk/wayland_input.py) is missing from the bundle");
    co_return false;
  }
  std::vector<std::string> arguments{*script, "check"};
  ProcessResult run = co_await runProcess("python3", std::move(arguments));
  if (run.started && !run.timedOut && run.exitCode == 0) co_return true;
  if (!run.started || run.timedOut)
    _logOnce(inputMessageShown_, "Wayland remote input unavailable: " + run.error);
  else
    _logOnce(inputMessageShown_, "Wayland remote input unavailable: " + joinedOutput(run));
  co_return false;
}

}  // namespace lv
