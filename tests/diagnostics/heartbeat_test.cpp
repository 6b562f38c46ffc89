// The 15-second heartbeat: stall detection, "health.json" and the service manager's watchdog ping.
#include <unistd.h>

#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "diagnostics_fixture.hpp"

namespace lvtest {
namespace {

using lv::Millis;

class HeartbeatTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    fakes.add("journalctl", "exit 1");
    fakes.add("systemd-notify");
  }
  std::string healthPath() const { return lv::joinPath(lv::Paths::get().stateDir, "health.json"); }
  // Runs the main loop long enough for any child started by a tick to have been started.
  void letChildrenRun() { pumpLoop(300); }
};

TEST_F(HeartbeatTest, OnTimeTicksRecordNothing) {
  diagnostics().start();
  clock.advance(Millis(15'000 * 20));
  EXPECT_TRUE(spoolTexts().empty());
}

TEST_F(HeartbeatTest, TickAtLeastThirtySecondsLateRecordsAStall) {
  struct Case {
    int gapSeconds;  // between two ticks
    std::optional<long long> blocked;
  };
  const std::vector<Case> cases = {{44, std::nullopt}, {45, 30'000}, {50, 35'000}};
  for (const auto& c : cases) {
    auto scan = diagnostics().journalScanDone();
    ASSERT_TRUE(runLoopUntil([&] { return scan.isDone(); }));
    lv::LinuxDiagnostics::resetForTests();
    lv::Preferences::instance().remove(lv::LinuxDiagnostics::kSpoolKey);
    diagnostics().start();
    clock.advance(Millis(15'000));                    // first tick, on time
    clock.block(Millis((c.gapSeconds - 15) * 1000));  // the loop is stuck
    clock.advance(Millis(15'000));                    // the next tick runs late
    auto records = spool();
    if (!c.blocked) {
      EXPECT_TRUE(records.empty()) << c.gapSeconds;
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << c.gapSeconds;
    EXPECT_EQ(records[0]["log"], "Player event loop was unresponsive");
    EXPECT_EQ(records[0]["type"], "error");
    EXPECT_EQ(records[0]["incident_type"], "suspected_anr");
    EXPECT_EQ(records[0]["blocked_duration_ms"], *c.blocked) << c.gapSeconds;
  }
}

TEST_F(HeartbeatTest, HealthFileIsRewrittenEveryTick) {
  diagnostics().start();
  EXPECT_FALSE(lv::fileExists(healthPath()));
  clock.advance(Millis(15'000));
  auto text = lv::readFileText(healthPath());
  ASSERT_TRUE(text);
  auto health = lv::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (auto it = health.begin(); it != health.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "timestamp", "build"}));
  EXPECT_EQ(health["pid"], static_cast<int>(getpid()));
  EXPECT_DOUBLE_EQ(health["timestamp"].get<double>(), 1800000015.123);
  EXPECT_EQ(health["build"], "v103");
  EXPECT_FALSE(lv::fileExists(healthPath() + ".tmp"));

  clock.advance(Millis(15'000));
  health = lv::ordered_json::parse(*lv::readFileText(healthPath()));
  EXPECT_DOUBLE_EQ(health["timestamp"].get<double>(), 1800000030.123);
}

TEST_F(HeartbeatTest, UnderServiceWatchdogEachTickRunsSystemdNotify) {
  setenv("WATCHDOG_USEC", "60000000", 1);
  diagnostics().start();
  diagnostics().start();  // a second start adds no second heartbeat
  clock.advance(Millis(15'000));
  ASSERT_TRUE(runLoopUntil([&] { return fakes.calls("systemd-notify").size() == 1; }));
  clock.advance(Millis(15'000));
  ASSERT_TRUE(runLoopUntil([&] { return fakes.calls("systemd-notify").size() == 2; }));
  letChildrenRun();
  auto calls = fakes.calls("systemd-notify");
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& args : calls) EXPECT_EQ(args, std::vector<std::string>{"WATCHDOG=1"});
}

TEST_F(HeartbeatTest, WithoutServiceWatchdogNoNotifyRuns) {
  setenv("INVOCATION_ID", "0123456789abcdef", 1);  // a systemd unit without a watchdog
  diagnostics().start();
  clock.advance(Millis(45'000));
  letChildrenRun();
  EXPECT_TRUE(fakes.calls("systemd-notify").empty());
  EXPECT_TRUE(lv::fileExists(healthPath()));  // the ticks did run
}

}  // namespace
}  // namespace lvtest
