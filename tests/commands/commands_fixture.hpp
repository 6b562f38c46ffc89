// A paired player against the local CMS and broker, for the device and service commands: a
// temporary HOME with a known machine id, a virtual clock for the model's timers, and system
// programs answered by a scripted process runner (nothing of the machine is run or changed).
//
// The broker and the CMS answer in real time, so tests move time in two ways:
//   settle(cond)  runs the loop in real time and lets the virtual clock follow it (network I/O);
//   advance(d)    jumps the virtual clock in small steps, running the loop after each (timers).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "platform/process_runner.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lvtest {

// Answers programs by name from a table; a program not in it cannot be started.
class ScriptedRunner : public lv::ProcessRunner {
 public:
  struct Answer {
    int exitCode = 0;
    std::string stdoutText;
    std::string stderrText;
    lv::Millis delay{0};  // virtual time the program takes before it answers
  };
  std::map<std::string, Answer> answers;
  std::vector<std::vector<std::string>> calls;

  lv::Task<lv::ProcessResult> run(lv::ProcessRequest request) override;
  std::vector<std::vector<std::string>> callsOf(const std::string& program) const;
};

class CommandsTest : public ::testing::Test {
 protected:
  static constexpr const char* kMachineId = "5e4d3c2b1a0f9e8d7c6b5a4938271605";

  void SetUp() override;
  void TearDown() override;

  // Registers the device as paired in the CMS (with macAddress when given, without one
  // otherwise), starts the player and waits until it plays nothing with its topics subscribed.
  void startPairedPlayer(const std::string& code, const std::optional<std::string>& macAddress);
  // Publishes a command from the CMS on the player's topic.
  void command(const nlohmann::json& message);
  // The CMS's copies of what the player published on "<code>" with that action, from `from` on.
  std::vector<lvsim::MqttMessage> published(const std::string& action, size_t from = 0);

  bool settle(const std::function<bool()>& done, int realMs = lvtest::kEventBoundMs);
  void advance(lv::Millis d, lv::Millis step = lv::Millis(250), const std::function<void()>& eachStep = {});
  void letNetworkRun(int realMs = 300);

  // What reached the settings store's log hook since the player started, as (message, level).
  std::vector<std::pair<std::string, std::string>> settingsLogs;
  std::optional<std::pair<std::string, std::string>> settingsLogStartingWith(const std::string& prefix) const;

  lvsim::CmsServer& cms() { return env->cms(); }
  lvsim::CmsMqtt& mqtt() { return env->mqtt(); }

  std::string code;
  std::unique_ptr<TempHome> home;
  std::unique_ptr<VirtualTime> time;
  std::unique_ptr<CmsEnvironment> env;
  ScriptedRunner runner;
  std::unique_ptr<lv::MqttClientService> service;
  std::unique_ptr<lv::MqttViewModel> model;

  // Waits until no request is open, then drops model and transport as a process end would.
  void stopPlayer();
};

}  // namespace lvtest
