#include "commands/commands_fixture.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/first_view.hpp"
#include "platform/http_client.hpp"
#include "platform/reachability.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"

namespace lvtest {

namespace {

lv::Task<bool> online() { co_return true; }

// Runs whatever the main context has ready, then once more after a short pause.
void pumpReady() {
  GMainContext* ctx = g_main_context_default();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1000 && g_main_context_iteration(ctx, FALSE); ++i) {
    }
    g_usleep(300);
  }
}

}  // namespace

lv::Task<lv::ProcessResult> ScriptedRunner::run(lv::ProcessRequest request) {
  calls.push_back(request.argv);
  lv::ProcessResult result;
  auto it = request.argv.empty() ? answers.end() : answers.find(request.argv.front());
  if (it == answers.end()) {
    result.error = "not available in tests";
    co_return result;
  }
  const Answer answer = it->second;
  if (answer.delay.count() > 0) co_await lv::sleepFor(answer.delay);
  result.started = true;
  result.exitCode = answer.exitCode;
  result.stdoutText = answer.stdoutText;
  result.stderrText = answer.stderrText;
  co_return result;
}

std::vector<std::vector<std::string>> ScriptedRunner::callsOf(const std::string& program) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& call : calls)
    if (!call.empty() && call.front() == program) out.push_back(call);
  return out;
}

void CommandsTest::SetUp() {
  home = std::make_unique<TempHome>();
  std::string machineIdFile = home->path("machine-id");
  ASSERT_TRUE(lv::writeFileAtomic(machineIdFile, std::string(kMachineId) + "\n"));
  lv::Paths paths = lv::Paths::get();
  paths.machineIdFiles = {machineIdFile};
  lv::Paths::set(paths);
  time = std::make_unique<VirtualTime>();
  env = std::make_unique<CmsEnvironment>();
  unsetenv("INVOCATION_ID");
  lv::ProcessRunner::setInstance(&runner);
  lv::HttpClient::resetForTests();
  lv::LinuxDiagnostics::resetForTests();
  lv::currentPlayerCode().clear();
  lv::deviceInfoMap() = lv::deviceInfoTemplate();
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values = lv::ordered_json::object();
  configuration.results = lv::ordered_json::object();
  lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{1920, 1080}); });
  lv::Reachability::instance().setProbe([] { return online(); });
}

void CommandsTest::TearDown() {
  if (model) stopPlayer();
  lv::LinuxConfiguration::instance().onLog = nullptr;
  lv::Reachability::instance().setProbe(nullptr);
  lv::setFirstViewSizeSource(nullptr);
  lv::ProcessRunner::setInstance(nullptr);
  env.reset();
  time.reset();
  home.reset();
}

void CommandsTest::startPairedPlayer(const std::string& playerCode, const std::optional<std::string>& macAddress) {
  code = playerCode;
  auto& record = cms().pairing().addDevice(kMachineId, code, true);
  if (macAddress)
    record.data["macAddress"] = *macAddress;
  else
    record.data.erase("macAddress");

  service = std::make_unique<lv::MqttClientService>();
  model = std::make_unique<lv::MqttViewModel>(*service);
  ASSERT_TRUE(settle([&] {
    return model->state == lv::MqttState::noContent && model->playerCode == code && service->isConnected() &&
           lv::LinuxConfiguration::instance().onLog;
  })) << "the player did not come up paired";

  // Behind the device-management wiring of the log hook, which stays in place.
  auto& configuration = lv::LinuxConfiguration::instance();
  auto wired = configuration.onLog;
  configuration.onLog = [this, wired](const std::string& message, const std::string& level) {
    settingsLogs.emplace_back(message, level);
    wired(message, level);
  };

  // The player's topic is subscribed once a probe from the CMS comes through.
  bool through = false;
  for (int attempt = 0; attempt < 30 && !through; ++attempt) {
    command(nlohmann::json{{"action", "action click"}, {"probe", attempt}});
    through = settle([&] { return lv::contains(service->lastMessage.value(), "\"probe\""); }, 500);
  }
  ASSERT_TRUE(through) << "the player's topic never delivered";
}

void CommandsTest::stopPlayer() {
  settle([&] {
    bool open = false;
    for (const auto& r : cms().log().all()) open = open || r.outcome == "pending";
    return !open && !model->mqttConnecting() && !service->connectUnderway();
  });
  letNetworkRun(100);
  model.reset();
  service.reset();
  lv::currentPlayerCode().clear();
  letNetworkRun(100);
}

void CommandsTest::command(const nlohmann::json& message) { mqtt().publishCommand(code, message); }

std::vector<lvsim::MqttMessage> CommandsTest::published(const std::string& action, size_t from) {
  return mqtt().actions(code, action, from);
}

std::optional<std::pair<std::string, std::string>> CommandsTest::settingsLogStartingWith(
    const std::string& prefix) const {
  for (const auto& entry : settingsLogs)
    if (lv::startsWith(entry.first, prefix)) return entry;
  return std::nullopt;
}

bool CommandsTest::settle(const std::function<bool()>& done, int realMs) {
  return settleFollowing(*time, done, realMs);
}

void CommandsTest::advance(lv::Millis d, lv::Millis step, const std::function<void()>& eachStep) {
  for (lv::Millis done(0); done < d; done += step) {
    time->advance(std::min(step, d - done));
    pumpReady();
    if (eachStep) eachStep();
  }
}

void CommandsTest::letNetworkRun(int realMs) {
  gint64 end = g_get_monotonic_time() + gint64(realMs) * 1000;
  settle([&] { return g_get_monotonic_time() >= end; }, realMs + 1000);
}

}  // namespace lvtest
