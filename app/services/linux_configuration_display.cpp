// The X11 side of the settings store: reading `xrandr --query`, choosing the output that
// settings act on, lighting a fallback mode in a kiosk without a detected screen, and the
// display keeper that switches off unplugged outputs and enforces a stored rotation.
#include "core/text.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_configuration_results.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

constexpr const char* kFallbackMode = "lumenvia_1920x1080";

std::optional<std::string> wantedRotation(const ordered_json& values) {
  auto stored = values.find("screen_rotation");
  if (stored == values.end() || stored->is_null()) return std::nullopt;
  std::string r = textForm(*stored);
  if (r == "0") return std::string("normal");
  if (r == "90") return std::string("right");
  if (r == "180") return std::string("inverted");
  if (r == "270") return std::string("left");
  return std::nullopt;
}

}  // namespace

std::vector<XOutput> XOutput::parse(const std::string& text) {
  static const TextPattern line(
      R"(^(\S+) (connected|disconnected)( primary)?(?: (\d+)x(\d+)(?:\+\d+\+\d+)?)?(?: (left|right|inverted))?)");
  std::vector<XOutput> outputs;
  for (const auto& row : splitText(text, '\n')) {
    auto m = line.search(row);
    if (!m) continue;
    XOutput out;
    out.name = *(*m)[1];
    out.connected = *(*m)[2] == "connected";
    out.primary = (*m)[3].has_value();
    if ((*m)[4]) out.width = std::stoi(*(*m)[4]);
    if ((*m)[6]) out.rotation = *(*m)[6];
    outputs.push_back(out);
  }
  return outputs;
}

std::optional<XOutput> XOutput::pick(const std::vector<XOutput>& outputs) {
  auto first = [&](auto test) -> std::optional<XOutput> {
    for (const auto& o : outputs)
      if (test(o)) return o;
    return std::nullopt;
  };
  if (auto o = first([](const XOutput& x) { return x.connected && x.primary; })) return o;
  if (auto o = first([](const XOutput& x) { return x.connected; })) return o;
  if (auto o = first([](const XOutput& x) { return x.width && x.primary; })) return o;
  return first([](const XOutput& x) { return x.width.has_value(); });
}

Task<std::vector<XOutput>> LinuxConfiguration::queryOutputs() {
  std::vector<std::string> args{"--query"};
  std::string text = co_await run("xrandr", std::move(args));
  co_return XOutput::parse(text);
}

Task<std::string> LinuxConfiguration::output() {
  std::vector<XOutput> outputs = co_await queryOutputs();
  if (auto picked = XOutput::pick(outputs)) co_return picked->name;
  if (kiosk()) {
    XOutput lit = co_await enableFallback(outputs);
    co_return lit.name;
  }
  throw StateError("No connected X11 display");
}

Task<XOutput> LinuxConfiguration::enableFallback(std::vector<XOutput> outputs) {
  if (outputs.empty()) throw StateError("No X11 outputs");
  XOutput target = outputs.front();
  for (const auto& o : outputs) {
    if (startsWith(o.name, "HDMI")) {
      target = o;
      break;
    }
  }
  // 1920x1080 at 60 Hz, VESA CVT timing. Creating and adding the mode may fail harmlessly
  // (it exists already); only switching the output to it counts.
  try {
    std::vector<std::string> args{"--newmode", kFallbackMode, "173.00", "1920", "2048", "2248", "2576",
                                  "1080",      "1083",        "1088",   "1120", "-hsync", "+vsync"};
    co_await run("xrandr", std::move(args));
  } catch (...) {
  }
  try {
    std::vector<std::string> args{"--addmode", target.name, kFallbackMode};
    co_await run("xrandr", std::move(args));
  } catch (...) {
  }
  std::vector<std::string> args{"--output", target.name, "--mode", kFallbackMode, "--primary"};
  co_await run("xrandr", std::move(args));
  log("No screen detected: running " + target.name + " at 1920x1080 until one is connected", "warning");
  XOutput lit;
  lit.name = target.name;
  lit.connected = false;
  lit.primary = true;
  lit.width = 1920;
  lit.rotation = "normal";
  co_return lit;
}

Task<void> LinuxConfiguration::keepDisplay() {
  bool rotationStored = values.contains("screen_rotation") && !values["screen_rotation"].is_null();
  if (!kiosk() && !rotationStored) co_return;
  std::vector<XOutput> outputs = co_await queryOutputs();
  std::vector<XOutput> stale;
  bool anyConnected = false, anyActive = false;
  for (const auto& o : outputs) {
    anyConnected = anyConnected || o.connected;
    anyActive = anyActive || o.width.has_value();
    if (o.width && !o.connected) stale.push_back(o);
  }
  if (anyConnected && !stale.empty()) {
    for (const auto& o : stale) {
      std::vector<std::string> args{"--output", o.name, "--off"};
      co_await run("xrandr", std::move(args));
    }
    outputs = co_await queryOutputs();
  } else if (kiosk() && !anyConnected && !anyActive) {
    co_await enableFallback(outputs);
    outputs = co_await queryOutputs();
  }

  auto wanted = wantedRotation(values);
  auto picked = XOutput::pick(outputs);
  if (!wanted || !picked || !picked->width) co_return;
  auto stored = results.find("screen_rotation");
  bool applied = stored != results.end() && stored->is_object() && stored->value("status", "") == "applied";
  if (picked->rotation == *wanted && applied) co_return;
  if (picked->rotation != *wanted) {
    std::vector<std::string> args{"--output", picked->name, "--rotate", *wanted};
    co_await run("xrandr", std::move(args));
  }
  results["screen_rotation"] = appliedResult(values["screen_rotation"]);
  persist();
  log("Screen rotation " + textForm(values["screen_rotation"]) + " applied on " + picked->name, "info");
  if (onAcknowledgement) onAcknowledgement(acknowledgement());
}

Task<void> LinuxConfiguration::setSoftwareBrightness(int percent) {
  std::string name = co_await output();
  // The level as a decimal with two places (75 -> "0.75"), independent of the locale.
  std::string level = std::to_string(percent / 100) + "." + (percent % 100 < 10 ? "0" : "") + std::to_string(percent % 100);
  std::vector<std::string> args{"--output", name, "--brightness", level};
  co_await run("xrandr", std::move(args));
  lastBrightness = percent;
}

}  // namespace lv
