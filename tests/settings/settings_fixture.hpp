// A settings store in a temporary HOME, in virtual time, with every system program it runs
// (id, xrandr, wpctl, xset, systemctl, ip, nmcli) faked on PATH and recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "services/linux_configuration.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

using Args = std::vector<std::string>;
using Calls = std::vector<Args>;

// Sets or unsets environment variables for a test and puts the old values back.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string fixtureText(const std::string& name) {
  auto text = lv::readFileText(sourceDir() + "/tests/settings/fixtures/" + name);
  if (!text) throw std::runtime_error("missing fixture " + name);
  return *text;
}

class SettingsTest : public ::testing::Test {
 protected:
  TempHome home;
  VirtualTime time;
  FakePrograms fakes;
  EnvGuard env;
  std::unique_ptr<lv::LinuxConfiguration> config;
  std::vector<std::pair<std::string, std::string>> logs;  // (message, level)
  std::vector<lv::ordered_json> acknowledgements;         // sent by the store itself

  SettingsTest() {
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("LUMENVIA_KIOSK", std::nullopt);
    fakes.add("id", "echo 'player audio video'");
    fakes.add("wpctl", "if [ \"$1\" = get-volume ]; then echo 'Volume: 0.65'; fi; exit 0");
    fakes.add("xset");
    fakes.add("systemctl");
    fakes.add("ip", "echo \"$3 via 192.168.1.1 dev eth0 src 192.168.1.20 uid 1000\"; echo '    cache'");
    fakes.add("nmcli", "echo ethernet");
    std::string d = fakes.dir();
    fakes.add("xrandr",
              "d='" + d + "'\n"
              "if [ \"$1\" = --query ]; then cat \"$d/xrandr.query\" 2>/dev/null; exit 0; fi\n"
              "if [ \"$3\" = --off ] && [ -f \"$d/xrandr.after-off\" ]; then mv \"$d/xrandr.after-off\" \"$d/xrandr.query\"; fi\n"
              "if [ \"$3\" = --mode ] && [ -f \"$d/xrandr.after-mode\" ]; then mv \"$d/xrandr.after-mode\" \"$d/xrandr.query\"; fi\n"
              // A rotation shows in the next query, as on a real server.
              "if [ \"$3\" = --rotate ]; then r=\" $4\"; [ \"$4\" = normal ] && r=''; "
              "sed -E -i \"s/^($2 (dis)?connected( primary)? [0-9]+x[0-9]+\\+[0-9]+\\+[0-9]+)( (left|right|inverted))?/\\1$r/\" \"$d/xrandr.query\"; fi\n"
              "exit 0");
    screens("single_hdmi.txt");
    // Monday 5 January 2026, 10:00:00 local time.
    setNow(2026, 1, 5, 10, 0);
  }
  ~SettingsTest() override {
    if (config) {
      config->close();
      runLoopUntil([&] { return !config->tickRunning; }, lvtest::kEventBoundMs);
    }
  }

  // What `xrandr --query` prints from now on (a fixture file); `afterOff` / `afterMode` take
  // over once an output is switched off / to a mode.
  void screens(const std::string& fixture, const std::string& afterOff = "", const std::string& afterMode = "") {
    lv::writeFileAtomic(fakes.dir() + "/xrandr.query", fixtureText(fixture), false);
    if (!afterOff.empty()) lv::writeFileAtomic(fakes.dir() + "/xrandr.after-off", fixtureText(afterOff), false);
    if (!afterMode.empty()) lv::writeFileAtomic(fakes.dir() + "/xrandr.after-mode", fixtureText(afterMode), false);
  }

  void setNow(int year, int month, int day, int hour, int minute, int second = 0) {
    time.clock().setWall(lv::localTime(year, month, day, hour, minute, second));
  }

  // A fresh store (as after a process start) on the same preferences, started.
  lv::LinuxConfiguration& startStore() {
    if (config) {
      config->close();
      runLoopUntil([&] { return !config->tickRunning; }, lvtest::kEventBoundMs);
    }
    config = std::make_unique<lv::LinuxConfiguration>();
    config->onLog = [this](const std::string& m, const std::string& level) { logs.emplace_back(m, level); };
    config->onAcknowledgement = [this](const lv::ordered_json& ack) { acknowledgements.push_back(ack); };
    waitFor(config->start());
    return *config;
  }

  lv::ordered_json apply(const lv::ordered_json& settings, std::optional<std::string> scope = std::nullopt) {
    return waitFor(config->apply(settings, scope));
  }

  lv::ordered_json result(const std::string& key) { return config->results.value(key, lv::ordered_json()); }

  // Moves virtual time on by whole ticks, letting each tick finish before the next.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      time.advance(lv::Millis(15000));
      runLoopUntil([&] { return !config->tickRunning; }, lvtest::kEventBoundMs);
    }
  }

  // The recorded calls of a fake, without `xrandr --query`.
  Calls calls(const std::string& program) {
    Calls out;
    for (auto& c : fakes.calls(program))
      if (!(program == "xrandr" && c == Args{"--query"})) out.push_back(c);
    return out;
  }
  void forgetCalls(const std::string& program) { lv::removeFile(fakes.dir() + "/" + program + ".calls"); }

  bool logged(const std::string& message, const std::string& level) {
    for (auto& [m, l] : logs)
      if (m == message && l == level) return true;
    return false;
  }
};

}  // namespace lvtest
