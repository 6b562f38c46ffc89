// Update jobs: the updater, dpkg and the clock are answered by the test; the job file and the
// updater's status file are real files in a temporary HOME.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_limit.hpp"
#include "services/linux_ota.hpp"
#include "support/temp_home.hpp"

namespace {

using lv::LinuxOta;
using nlohmann::json;

const std::string kSha(64, 'a');

class OtaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinuxOta::resetForTests();
    ota().installedVersion = [this](std::string) { return installed(); };
    ota().compareVersions = [](std::string a, std::string op, std::string b) { return equal(a, op, b); };
    ota().updaterRunner = [this](std::vector<std::string> arguments) { return updater(arguments); };
    ota().clock = [this] { return time.clock().now(); };
    ota().onChanged = [this] { ++changes; };
    ota().onLog = [this](const std::string& message, const std::string& level) {
      logs.emplace_back(message, level);
      return lv::readyFuture();
    };
  }
  void TearDown() override { LinuxOta::resetForTests(); }

  LinuxOta& ota() { return LinuxOta::instance(); }
  lv::Task<std::optional<std::string>> installed() { co_return installedVersion; }
  static lv::Task<bool> equal(std::string a, std::string op, std::string b) { co_return op == "eq" && a == b; }
  lv::Task<lv::ProcessResult> updater(std::vector<std::string> arguments) {
    updaterCalls.push_back(arguments);
    if (onUpdater) onUpdater();
    co_return result;
  }
  double nowSeconds() { return std::chrono::duration_cast<lv::Millis>(time.clock().now().time_since_epoch()).count() / 1000.0; }
  void writeStatus(const std::string& status, const std::string& version, double timestamp) {
    lv::makeDirs(lv::parentDir(ota().statusPath));
    ASSERT_TRUE(lv::writeFileAtomic(
        ota().statusPath, json{{"status", status}, {"version", version}, {"timestamp", timestamp}}.dump()));
  }
  void run(const json& payload, bool managed = true) { lvtest::runTask(ota().run(payload, managed)); }
  std::string phase() { return ota().job ? ota().job->value("phase", "") : ""; }
  std::string detail() { return ota().job ? ota().job->value("detail", "") : ""; }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  std::optional<std::string> installedVersion = "1.0.0";
  lv::ProcessResult result = [] {
    lv::ProcessResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
  }();
  std::function<void()> onUpdater;
  std::vector<std::vector<std::string>> updaterCalls;
  int changes = 0;
  std::vector<std::pair<std::string, std::string>> logs;
};

TEST_F(OtaTest, ApprovedJobRunsTheUpdaterAndEndsUpdatedWhenTheTargetIsInstalled) {
  onUpdater = [this] { installedVersion = "2.0.0"; };
  run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}, {"issued", 1234}});
  ASSERT_EQ(updaterCalls.size(), 1u);
  EXPECT_EQ(updaterCalls[0], (std::vector<std::string>{"--now", "2.0.0", kSha}));
  EXPECT_EQ(phase(), "updated");
  EXPECT_EQ(ota().job->value("issued", json()), 1234);
  EXPECT_EQ(logs.back(), std::make_pair(std::string("Player update updated: 2.0.0"), std::string("info")));
  auto stored = lv::parseJson(lv::readFileText(ota().jobFile()).value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["phase"], "updated");
}

TEST_F(OtaTest, MalformedOrRepeatedJobsLeaveNoTraceOrRunOnce) {
  run(json{{"job", std::string(65, 'j')}, {"version", "2.0.0"}, {"sha256", kSha}});
  run(json{{"job", "J1"}, {"version", std::string(65, 'v')}, {"sha256", kSha}});
  run(json{{"job", "J1"}, {"version", ""}, {"sha256", kSha}});
  run(json{{"job", "J1"}, {"sha256", kSha}});
  EXPECT_FALSE(ota().job);
  EXPECT_TRUE(logs.empty());
  run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(phase(), "failed");
  run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(updaterCalls.size(), 1u);
}

TEST_F(OtaTest, CommandsThatMayNotRunFailWithoutTheUpdater) {
  run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}}, /*managed=*/false);
  EXPECT_EQ(detail(), "Managed updates are not enabled on this device");
  std::string upper = lv::toUpper(std::string(64, 'a'));
  run(json{{"job", "J2"}, {"version", "2.0.0"}, {"sha256", upper}});
  EXPECT_EQ(detail(), "Approved update is missing its artifact checksum");
  run(json{{"job", "J3"}, {"version", "2.0.0"}});
  EXPECT_EQ(detail(), "Approved update is missing its artifact checksum");
  EXPECT_TRUE(updaterCalls.empty());
  EXPECT_EQ(phase(), "failed");
}

TEST_F(OtaTest, OutcomeOfAnUpdaterRun) {
  struct Case {
    int exitCode;
    std::string out, err;
    std::optional<std::string> status;  // fresh status written during the run
    std::string statusVersion;
    std::string phase, detail;
  };
  std::vector<Case> cases = {
      {0, "", "", std::nullopt, "", "failed", "Update did not reach version 2.0.0"},
      {0, "deferred", "", std::nullopt, "", "failed", "Update deferred"},
      {3, "", "signature mismatch", std::nullopt, "", "failed", "signature mismatch"},
      {0, "", "", "failed", "2.0.0", "failed", "Update download or verification failed"},
      {0, "", "", "updated", "2.0.0", "updated", ""},
      {0, "", "", "rolled_back", "1.9.0", "failed", "Update rolled back; the previous package was restored"},
      {0, "", "", "updated", "3.0.0", "failed", "Update did not reach version 2.0.0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    result.exitCode = c.exitCode;
    result.stdoutText = c.out;
    result.stderrText = c.err;
    onUpdater = [this, c] {
      if (c.status) writeStatus(*c.status, c.statusVersion, nowSeconds());
    };
    run(json{{"job", "case" + std::to_string(n++)}, {"version", "2.0.0"}, {"sha256", kSha}});
    EXPECT_EQ(phase(), c.phase) << n;
    EXPECT_EQ(detail(), c.detail) << n;
    lv::removeFile(ota().statusPath);
    time.advance(lv::Millis(1000));
  }
}

TEST_F(OtaTest, StatusOlderThanTheJobIsIgnored) {
  writeStatus("updated", "2.0.0", nowSeconds() - 10);
  run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(detail(), "Update did not reach version 2.0.0");
}

TEST_F(OtaTest, RestartDuringAnInstallationTrustsAFreshStatusForFifteenMinutes) {
  double started = nowSeconds();
  ASSERT_TRUE(lv::writeFileAtomic(
      ota().jobFile(), json{{"job", "J1"}, {"target", "2.0.0"}, {"phase", "installing"}, {"detail", ""}, {"started", started}}.dump()));
  writeStatus("installing", "2.0.0", started + 1);
  installedVersion = "2.0.0";
  time.advance(lv::Millis(899'000 + 1000));  // the status is 899 s old
  lvtest::waitFor(ota().load());
  EXPECT_EQ(phase(), "installing");
  time.advance(lv::Millis(2000));  // the 2 s watch sees it 901 s old
  lvtest::runLoopUntil([&] { return phase() != "installing"; }, lvtest::kEventBoundMs);
  EXPECT_EQ(phase(), "failed");
  EXPECT_EQ(detail(), "Update did not complete");
}

TEST_F(OtaTest, SecondJobWhileOneRunsIsRefusedAndRunsQueueOnOneChain) {
  lv::Completer<void> release;
  std::vector<std::string> order;
  ota().updaterRunner = [&](std::vector<std::string> arguments) -> lv::Task<lv::ProcessResult> {
    return [](std::vector<std::string> args, lv::Future<void> gate, std::vector<std::string>* seen,
              lv::ProcessResult r) -> lv::Task<lv::ProcessResult> {
      seen->push_back(args.empty() ? "managed" : args[1]);
      co_await gate;
      co_return r;
    }(arguments, release.future(), &order, result);
  };
  auto managed = ota().exclusiveUpdate();
  auto first = lv::launch(ota().run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}}, true));
  EXPECT_EQ(order, (std::vector<std::string>{"managed"}));  // the approved run waits behind the managed one
  run(json{{"job", "J2"}, {"version", "3.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(logs.back(), std::make_pair(std::string("Player update request ignored: another update is running"), std::string("warning")));
  EXPECT_EQ(ota().job->value("job", ""), "J1");
  release.complete();
  lvtest::waitFor(first);
  lvtest::waitFor(managed);
  EXPECT_EQ(order, (std::vector<std::string>{"managed", "2.0.0"}));
}

TEST_F(OtaTest, ReportCarriesChannelInstalledVersionAndJob) {
  lv::makeDirs(lv::parentDir(ota().channelPath));
  ASSERT_TRUE(lv::writeFileAtomic(ota().channelPath, R"({"package":"lumenvia-player-beta"})"));
  auto report = lvtest::runTask(ota().report("P1", true));
  EXPECT_EQ(report.dump(),
            R"({"protocol":"linux_ota_v1","player":"P1","platform":"linux","package":"lumenvia-player-beta","version":"1.0.0","supported":true,"job":"","phase":"","detail":""})");
}

TEST_F(OtaTest, AVersionThatDoesNotBeginWithADigitIsAJobOfItsOwnThatTheCmsSeesEnd) {
  run(json{{"job", "J1"}, {"version", "v2.0.0"}, {"sha256", kSha}});
  ASSERT_EQ(updaterCalls.size(), 1u);
  EXPECT_EQ(updaterCalls[0], (std::vector<std::string>{"--now", "v2.0.0", kSha}));
  EXPECT_EQ(phase(), "failed");
  EXPECT_EQ(detail(), "Update did not reach version v2.0.0");
  EXPECT_EQ(logs.front(), std::make_pair(std::string("Player update requested from the CMS: v2.0.0"), std::string("info")));
  EXPECT_EQ(logs.back(), std::make_pair(std::string("Player update failed: v2.0.0 Update did not reach version v2.0.0"),
                                        std::string("error")));
  auto report = lvtest::runTask(ota().report("P1", true));
  EXPECT_EQ(report["job"], "J1");
  EXPECT_EQ(report["phase"], "failed");
  EXPECT_EQ(report["detail"], "Update did not reach version v2.0.0");
}

// The real updater runner against a recording `pkexec` on PATH.
class OtaHelperTest : public OtaTest {
 protected:
  void SetUp() override {
    OtaTest::SetUp();
    ota().updaterRunner = LinuxOta::_pkexecUpdater;
    // Holds until the test drops a "pkexec.release" file beside it.
    fakes.add("pkexec", "while [ ! -e \"$0.release\" ]; do sleep 0.02; done; exit 0");
  }
  void release() { ASSERT_TRUE(lv::writeFileAtomic(fakes.dir() + "/pkexec.release", "")); }
  lvtest::FakePrograms fakes;
};

TEST_F(OtaHelperTest, AVersionThatReadsAsAnOptionNeverReachesTheUpdaterAndFailsItsJob) {
  release();
  for (std::string version : {"--help", "-2.0"}) {
    const std::string id = "J" + version;
    run(json{{"job", id}, {"version", version}, {"sha256", kSha}});
    EXPECT_EQ(ota().job->value("job", ""), id);
    EXPECT_EQ(ota().job->value("target", ""), version);
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(detail(), "Approved update version reads as an updater option");
    auto stored = lv::parseJson(lv::readFileText(ota().jobFile()).value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["job"], id);
    EXPECT_EQ((*stored)["phase"], "failed");
  }
  EXPECT_TRUE(fakes.calls("pkexec").empty());
  run(json{{"job", "J3"}, {"version", "2.0.0"}, {"sha256", kSha}});
  ASSERT_EQ(fakes.calls("pkexec").size(), 1u);
  EXPECT_EQ(fakes.calls("pkexec")[0],
            (std::vector<std::string>{lv::joinPath(lv::Paths::get().packageLibDir, "update-player"), "--now", "2.0.0", kSha}));
}

TEST_F(OtaHelperTest, AnUpdaterThatOutlivesItsWaitKeepsTheJobBusyUntilItEnds) {
  auto first = lv::launch(ota().run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}}, true));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return fakes.calls("pkexec").size() == 1; }));
  time.advance(LinuxOta::kApprovedRunLimit);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return phase() == "failed"; }));
  EXPECT_EQ(detail(), "TimeoutException after 1800 s: Future not completed");
  EXPECT_FALSE(first.isDone()) << "the updater still runs as root";

  run(json{{"job", "J2"}, {"version", "3.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(logs.back(), std::make_pair(std::string("Player update request ignored: another update is running"), std::string("warning")));
  EXPECT_EQ(ota().job->value("job", ""), "J1");
  EXPECT_EQ(fakes.calls("pkexec").size(), 1u);

  release();
  lvtest::waitFor(first);
  run(json{{"job", "J3"}, {"version", "3.0.0"}, {"sha256", kSha}});
  EXPECT_EQ(ota().job->value("job", ""), "J3");
  EXPECT_EQ(fakes.calls("pkexec").size(), 2u);
}

TEST_F(OtaTest, ARunStillQueuedWhenItsWaitIsAbandonedNeverStarts) {
  lv::Completer<void> release;
  std::vector<std::string> started;
  ota().updaterRunner = [&](std::vector<std::string> arguments) -> lv::Task<lv::ProcessResult> {
    return [](std::vector<std::string> args, lv::Future<void> gate, std::vector<std::string>* seen,
              lv::ProcessResult r) -> lv::Task<lv::ProcessResult> {
      seen->push_back(args.empty() ? "managed" : args[1]);
      co_await gate;
      co_return r;
    }(arguments, release.future(), &started, result);
  };
  auto hung = ota().exclusiveUpdate();
  auto approved = lv::launch(ota().run(json{{"job", "J1"}, {"version", "2.0.0"}, {"sha256", kSha}}, true));
  auto managed = ota().exclusiveUpdate(false, std::nullopt, std::nullopt, LinuxOta::kApprovedRunLimit);
  time.advance(LinuxOta::kApprovedRunLimit);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return managed.isDone() && phase() == "failed"; }));
  EXPECT_THROW(lvtest::waitFor(managed), lv::TimeLimitError);
  release.complete();
  lvtest::waitFor(hung);
  lvtest::waitFor(approved);
  EXPECT_EQ(started, (std::vector<std::string>{"managed"})) << "neither abandoned run installed later";
}

}  // namespace
