// The process end when the broker stays unreachable while the CMS answers: the player model runs
// in a child process of its own (tools/supervision_child) on a virtual clock, against the local
// CMS of this test with its broker stopped.
#include <gio/gio.h>

#include <chrono>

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
  int runChild(long long startMs, int minutes, std::optional<std::string> invocationId) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    if (invocationId)
      g_subprocess_launcher_setenv(launcher, "INVOCATION_ID", invocationId->c_str(), TRUE);
    else
      g_subprocess_launcher_unsetenv(launcher, "INVOCATION_ID");
    std::string log = home->path("child-" + std::to_string(++runs) + ".log");
    g_subprocess_launcher_set_stdout_file_path(launcher, log.c_str());
    std::string program = binaryDir() + "/tools/supervision_child/lumenvia-supervision-child";
    std::string start = std::to_string(startMs), length = std::to_string(minutes);
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_launcher_spawn(launcher, &error, program.c_str(), "--start-ms", start.c_str(),
                                                     "--minutes", length.c_str(), "--machine-id",
                                                     machineIdFile.c_str(), nullptr);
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

  std::optional<long long> storedRestart() {
    lv::Preferences::resetForTests();  // read what the child wrote
    return lv::Preferences::instance().getInt(kRestartKey);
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
  lv::WallTime t0(std::chrono::seconds(1'800'000'000));
  EXPECT_FALSE(MqttRecoveryPolicy::connectIsStuck(t0, std::nullopt));
  EXPECT_FALSE(MqttRecoveryPolicy::connectIsStuck(t0 + 179s, t0));
  EXPECT_TRUE(MqttRecoveryPolicy::connectIsStuck(t0 + 180s, t0));

  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(t0, std::nullopt, t0 + 299s, true));
  EXPECT_TRUE(MqttRecoveryPolicy::shouldRestart(t0, std::nullopt, t0 + 300s, true));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(t0, std::nullopt, t0 + 900s, false));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(std::nullopt, std::nullopt, t0, true));
  EXPECT_FALSE(MqttRecoveryPolicy::shouldRestart(t0, t0 - 1499s, t0 + 300s, true));
  EXPECT_TRUE(MqttRecoveryPolicy::shouldRestart(t0, t0 - 1500s, t0 + 300s, true));

  EXPECT_TRUE(MqttRecoveryPolicy::supervisedBy({{"INVOCATION_ID", "abc"}}));
  EXPECT_FALSE(MqttRecoveryPolicy::supervisedBy({{"INVOCATION_ID", ""}}));
  EXPECT_FALSE(MqttRecoveryPolicy::supervisedBy({}));
}

}  // namespace
}  // namespace lvtest
