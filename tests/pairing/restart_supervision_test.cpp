// The process end when the broker stays unreachable while the CMS answers: the player model runs
// in a child process of its own (tools/supervision_child) on a virtual clock, against the local
// CMS of this test with its broker stopped.
#include <gio/gio.h>

#include <chrono>
#include <limits>

#include "core/paths.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"
#include "utils/mqtt_recovery_policy.hpp"

using namespace std::chrono_literals;

namespace lvtest {
namespace {

constexpr long long kStartMs = 1'900'000'000'000;
constexpr const char* kRestartKey = "linux_mqtt_stuck_restart_at";
constexpr const char* kRestartMonotonicKey = "linux_mqtt_stuck_restart_monotonic_ms";
constexpr const char* kRestartLine = "while the server answers -- restarting the player";

class BrokerDown : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    cms().pairing().addDevice(kMachineId, "STUCK1", true);
    storeSession("STUCK1", true);
    stack().broker().stop();
    // The broker's address refuses the connection outright. Behind the simulator's WebSocket
    // bridge every attempt would first get a TLS and WebSocket handshake and then wait for a
    // broker that never answers; the supervision sees a session that is not connected either way.
    useDeadBroker();
  }

  // Runs the child for `minutes` virtual minutes from startMs; its exit status (-1: killed).
  int runChild(long long startMs, int minutes, std::optional<std::string> invocationId,
               std::vector<std::string> extraArguments = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    if (invocationId)
      g_subprocess_launcher_setenv(launcher, "INVOCATION_ID", invocationId->c_str(), TRUE);
    else
      g_subprocess_launcher_unsetenv(launcher, "INVOCATION_ID");
    std::string log = home->path("child-" + std::to_string(++runs) + ".log");
    g_subprocess_launcher_set_stdout_file_path(launcher, log.c_str());
    std::string program = binaryDir() + "/tools/supervision_child/lumenvia-supervision-child";
    std::string start = std::to_string(startMs), length = std::to_string(minutes);
    std::vector<std::string> arguments{program, "--start-ms", start, "--minutes", length, "--machine-id", machineIdFile};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<const gchar*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!child) {
      ADD_FAILURE() << "cannot start " << program << ": " << (error ? error->message : "?");
      g_clear_error(&error);
      return -1;
    }
    bool done = false;
    g_subprocess_wait_async(child, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                            &done);
    // The CMS answers from this process's loop meanwhile.
    if (!settle([&] { return done; }, 120000)) {
      g_subprocess_force_exit(child);
      settle([&] { return done; }, 5000);
      ADD_FAILURE() << "the child did not end in time";
    }
    int status = g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
    if (status == -1 && g_subprocess_get_if_signaled(child))
      ADD_FAILURE() << "the child died of signal " << g_subprocess_get_term_sig(child) << "; it printed:\n"
                    << lv::readFileText(log).value_or("(nothing)");
    g_object_unref(child);
    return status;
  }

  std::optional<long long> storedRestart(const char* key = kRestartKey) {
    lv::Preferences::resetForTests();  // read what the child wrote
    return lv::Preferences::instance().getInt(key);
  }

  size_t restartLines() {
    auto text = lv::readFileText(lv::debugLogPath()).value_or("");
    size_t n = 0;
    for (size_t at = text.find(kRestartLine); at != std::string::npos; at = text.find(kRestartLine, at + 1)) ++n;
    return n;
  }

  int runs = 0;
};

TEST_F(BrokerDown, TheSupervisedPlayerEndsOnceAndNotAgainWithin30MinutesAcrossARestart) {
  EXPECT_EQ(runChild(kStartMs, 10, std::string("0123456789abcdef")), 1);
  auto restartAt = storedRestart();
  ASSERT_TRUE(restartAt.has_value());
  // The first watchdog tick sees the broker down about 30 s in; the restart comes at the first
  // tick 300 s after that.
  EXPECT_GE(*restartAt, kStartMs + 330'000);
  EXPECT_LE(*restartAt, kStartMs + 400'000);
  EXPECT_EQ(restartLines(), 1u);

  // Started again by the supervisor a minute later: down for 26 minutes, no second restart.
  EXPECT_EQ(runChild(*restartAt + 60'000, 26, std::string("fedcba9876543210")), 0);
  EXPECT_EQ(storedRestart(), restartAt);
  EXPECT_EQ(restartLines(), 1u);
  EXPECT_GT(pairingRequests(), 50u);  // the CMS answered all along
}

// The wall clock set two hours forward a minute into the outage: the broker has still been away for
// only four minutes when the run ends, so the player keeps running.
TEST_F(BrokerDown, AClockSetForwardDoesNotShortenTheOutageBeforeARestart) {
  EXPECT_EQ(runChild(kStartMs, 4, std::string("0123456789abcdef"), {"--set-wall-ahead", "7200", "--after", "60"}), 0);
  EXPECT_FALSE(storedRestart().has_value());
  EXPECT_EQ(restartLines(), 0u);
}

// The supervisor starts the player again a minute after its restart, in the same boot, with the
// wall clock stepped meanwhile: the next restart still comes no sooner than 1800 s after the
// first, whichever way the clock went.
struct ClockStepCase {
  const char* name;
  long long wallStepSeconds;
  int minutes;
  int exitStatus;
};
void PrintTo(const ClockStepCase& c, std::ostream* os) { *os << c.name; }

class BrokerDownClockStep : public BrokerDown, public ::testing::WithParamInterface<ClockStepCase> {};

TEST_P(BrokerDownClockStep, TheRestartSpacingHolds) {
  ASSERT_EQ(runChild(kStartMs, 10, std::string("0123456789abcdef")), 1);
  const auto firstWall = storedRestart();
  const auto firstMonotonic = storedRestart(kRestartMonotonicKey);
  ASSERT_TRUE(firstWall && firstMonotonic);
  const long long startMs = *firstWall + 60'000 + GetParam().wallStepSeconds * 1000;
  const std::string monotonicStart = std::to_string(*firstMonotonic + 60'000);
  EXPECT_EQ(runChild(startMs, GetParam().minutes, std::string("fedcba9876543210"),
                     {"--monotonic-start-ms", monotonicStart}),
            GetParam().exitStatus);
  if (GetParam().exitStatus == 0) {
    EXPECT_EQ(storedRestart(), firstWall);
    EXPECT_EQ(restartLines(), 1u);
    return;
  }
  EXPECT_EQ(restartLines(), 2u);
  const auto secondMonotonic = storedRestart(kRestartMonotonicKey);
  ASSERT_TRUE(secondMonotonic.has_value());
  EXPECT_GE(*secondMonotonic - *firstMonotonic, 1'800'000);
  EXPECT_LE(*secondMonotonic - *firstMonotonic, 1'800'000 + 120'000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerDownClockStep,
    ::testing::Values(ClockStepCase{"SetBackAnHourNoRestartWithin26Minutes", -3600, 26, 0},
                      ClockStepCase{"SetForwardTwoHoursNoRestartWithin26Minutes", 7200, 26, 0},
                      ClockStepCase{"SetBackAnHourTheNextRestartAfter30Minutes", -3600, 36, 1}),
    [](const ::testing::TestParamInfo<ClockStepCase>& info) { return std::string(info.param.name); });

struct QuietCase {
  const char* name;
  std::optional<std::string> invocationId;
  bool probeFails;
};
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }


class BrokerDownQuiet : public BrokerDown, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(BrokerDownQuiet, ThePlayerKeepsRunning) {
  if (GetParam().probeFails) {
    auto drop = lvsim::ScriptedAnswer::dropped(-1);
    drop.method = "GET";
    cms().script("/v1/", drop);  // the liveness probe fails, pairing still answers
  }
  EXPECT_EQ(runChild(kStartMs, 10, GetParam().invocationId), 0);
  EXPECT_FALSE(storedRestart().has_value());
  EXPECT_EQ(restartLines(), 0u);
  if (GetParam().probeFails) {
    EXPECT_GT(cms().log().count("/v1/", "GET"), 0u);  // it was asked
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerDownQuiet,
    ::testing::Values(QuietCase{"NotSupervised", std::nullopt, false},
                      QuietCase{"EmptyInvocationId", std::string(""), false},
                      QuietCase{"ServerProbeFails", std::string("0123456789abcdef"), true}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST(MqttRecoveryPolicy, Decisions) {
  using lv::MqttRecoveryPolicy;
  using Span = MqttRecoveryPolicy::Span;
  EXPECT_FALSE(MqttRecoveryPolicy::connectIsStuck(std::nullopt));
  EXPECT_FALSE(MqttRecoveryPolicy::connectIsStuck(Span(179s)));
  EXPECT_TRUE(MqttRecoveryPolicy::connectIsStuck(Span(180s)));

  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(Span(299s), std::nullopt, true));
  EXPECT_TRUE(MqttRecoveryPolicy::shouldRestart(Span(300s), std::nullopt, true));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(Span(900s), std::nullopt, false));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(std::nullopt, std::nullopt, true));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(Span(300s), Span(1799s), true));
  EXPECT_TRUE(MqttRecoveryPolicy::shouldRestart(Span(300s), Span(1800s), true));
  // A last restart that lies ahead of now holds the next one back, however far.
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(Span(300s), Span(-600s), true));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(Span(300s), Span(-7200s), true));

  EXPECT_TRUE(MqttRecoveryPolicy::supervisedBy({{"INVOCATION_ID", "abc"}}));
  EXPECT_FALSE(MqttRecoveryPolicy::supervisedBy({{"INVOCATION_ID", ""}}));
  EXPECT_FALSE(MqttRecoveryPolicy::supervisedBy({}));
}

TEST(MqttRecoveryPolicy, TheTimeSinceTheLastRestartIsReadOnTheMonotonicClockWhenItWasStored) {
  using lv::MqttRecoveryPolicy;
  using Span = MqttRecoveryPolicy::Span;
  constexpr long long wall = kStartMs;
  struct Case {
    const char* name;
    std::optional<long long> storedWallMs, storedMonotonicMs;
    long long nowWallMs;
    int64_t nowMonotonicMicros;
    std::optional<Span> since;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, wall, 5'000'000'000, std::nullopt},
      {"same boot, wall clock set back", wall, 1'000'000, wall - 3'600'000, 1'600'000'000, Span(600s)},
      {"same boot, wall clock set forward", wall, 1'000'000, wall + 7'200'000, 1'600'000'000, Span(600s)},
      {"a later boot: at least its own time has passed", wall, 9'000'000, wall - 3'600'000, 700'000'000, Span(700s)},
      {"only the wall time (an earlier version)", wall, std::nullopt, wall + 600'000, 0, Span(600s)},
      {"only the wall time, lying ahead", wall, std::nullopt, wall - 3'600'000, 0, Span(-3600s)},
      {"only the wall time, absurdly far off", std::numeric_limits<long long>::min(), std::nullopt, wall, 0,
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MqttRecoveryPolicy::sinceLastRestart(c.storedWallMs, c.storedMonotonicMs, c.nowWallMs,
                                                   c.nowMonotonicMicros),
              c.since)
        << c.name;

}

}  // namespace
}  // namespace lvtest
