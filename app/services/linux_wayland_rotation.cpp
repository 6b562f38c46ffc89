#include "services/linux_wayland_rotation.hpp"

#include <glib.h>

#include <optional>

#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {

// A compositor that does not answer must not hold up the settings that wait for it.
constexpr Millis kWlrRandrLimit{10000};

Task<ProcessResult> runWlrRandr(std::vector<std::string> args) {
  ProcessRequest req;
  req.argv = {"wlr-randr"};
  req.argv.insert(req.argv.end(), args.begin(), args.end());
  req.timeout = kWlrRandrLimit;
  co_return co_await ProcessRunner::instance().run(std::move(req));
}

// The failure text of a run that did not end with exit code 0.
std::string failureOf(const ProcessResult& run) {
  return "wlr-randr: " + (run.timedOut ? run.error : trim(run.stderrText));
}

}  // namespace

std::optional<std::string> normaliseRotation(const std::string& text) {
  std::string r = toLower(trim(text));
  if (r == "normal" || r == "landscape") return std::string("0");
  if (r == "0" || r == "90" || r == "180" || r == "270") return r;
  return std::nullopt;
}

std::optional<std::string> waylandTransform(const std::string& rotation) {
  if (rotation == "0") return std::string("normal");
  if (rotation == "90") return std::string("270");
  if (rotation == "180") return std::string("180");
  if (rotation == "270") return std::string("90");
  return std::nullopt;
}

std::optional<std::string> firstWaylandOutput(const std::string& listing) {
  std::optional<std::string> fallback, current;
  for (const auto& line : splitText(listing, '\n')) {
    if (trim(line).empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      std::string header = trim(line);
      current = header.substr(0, header.find_first_of(" \t"));
      if (!fallback) fallback = current;
    } else if (current && trim(line) == "Enabled: yes") {
      return current;
    }
  }
  return fallback;
}

WaylandRotation& WaylandRotation::instance() {
  static WaylandRotation rotation;
  return rotation;
}

Task<bool> WaylandRotation::available() {
  std::vector<std::string> args{"--help"};
  ProcessResult r = co_await runWlrRandr(std::move(args));
  co_return r.ok();
}

Task<std::string> WaylandRotation::_output() {
  std::vector<std::string> none;
  ProcessResult listing = co_await runWlrRandr(std::move(none));
  if (!listing.started) throw std::runtime_error(listing.error);
  if (listing.timedOut || listing.exitCode != 0) throw StateError(failureOf(listing));
  auto output = firstWaylandOutput(listing.stdoutText);
  if (!output) throw StateError("No display found by wlr-randr");
  co_return *output;
}

Task<std::string> WaylandRotation::apply(std::string rotation, bool remember) {
  auto normalised = normaliseRotation(rotation);
  auto transform = normalised ? waylandTransform(*normalised) : std::nullopt;
  if (!transform) throw FormatError("Rotation must be 0, 90, 180 or 270");
  std::string output = co_await _output();
  std::vector<std::string> args{"--output", output, "--transform", *transform};
  ProcessResult turned = co_await runWlrRandr(std::move(args));
  if (!turned.started) throw std::runtime_error(turned.error);
  if (turned.timedOut || turned.exitCode != 0) throw StateError(failureOf(turned));
  if (remember) {
    try {
      Preferences::instance().setString("linux_wayland_rotation", *normalised);
    } catch (const std::exception& e) {
      debugLog("Rotation", std::string("could not remember the rotation: ") + e.what());
    }
  }
  co_return "Screen rotated to " + *normalised + " on " + output;
}

Task<void> WaylandRotation::restore() {
  std::string value;
  try {
    value = Preferences::instance().getString("linux_wayland_rotation").value_or("");
  } catch (const std::exception&) {
    value.clear();  // an unreadable preference counts as none
  }
  if (value.empty()) {
    const char* env = g_getenv("LUMENVIA_ROTATE");
    value = env ? env : "";
  }
  if (!normaliseRotation(value)) co_return;
  try {
    co_await apply(value, false);
  } catch (const std::exception& e) {
    debugLog("Rotation", "could not restore " + value + ": " + e.what());
  }
}

}  // namespace lv
