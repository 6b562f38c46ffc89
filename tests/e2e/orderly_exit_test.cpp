// The service manager stops the player with SIGTERM: the CMS hears "offline" from the player,
// the debug log is written out, and the process exits with status 0 in a few seconds; also
// when the main loop is held up and cannot serve the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <string>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr const char* kCode = "TERM7X";

class OrderlyExitTest : public lvtest::CmsFixture {};

TEST_F(OrderlyExitTest, SigtermPublishesOfflineAndExitsWithStatusZero) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  cms().pairing().setNextPlayerCode(kCode);
  cms().pairing().setAutoPairAfter(0);

  lvtest::PlayerProcess player(home.dir(), home.path("player.log"));
  ASSERT_TRUE(player.started());
  auto online = waitForPlayerStatus(kCode, "online", 60000);
  ASSERT_TRUE(online.has_value()) << lv::readFileText(home.path("player.log")).value_or("").substr(0, 3000);

  player.signal(SIGTERM);
  // Well within the grace a service manager gives before it kills.
  std::optional<int> status = player.exitStatus(10000);
  ASSERT_TRUE(status.has_value()) << "the player did not exit by itself";
  EXPECT_EQ(*status, 0);

  auto offline = waitForPlayerStatus(kCode, "offline", 10000);
  ASSERT_TRUE(offline.has_value());
  EXPECT_EQ(offline->value("session", ""), online->value("session", "")) << offline->dump();
  EXPECT_TRUE(offline->contains("connected_at")) << offline->dump();

  const std::string log = lv::readFileText(home.path(".local/share/lumenvia-player/lumenvia_debug.log")).value_or("");
  EXPECT_NE(log.find("[Shutdown] SIGTERM: going offline and ending"), std::string::npos);
  const std::string last = "[Shutdown] offline; exiting with status 0\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(lv::readFileText(home.path("player.log")).value_or("").find("Published offline status to " +
                                                                         std::string(kCode) + "/player_status"),
            std::string::npos);
}

// The player's main thread alone is stopped (the other threads run on), as a main loop held up
// by a long piece of work would be: SIGTERM still ends the process with status 0 within a few
// seconds, and the broker tells the CMS "offline" through the session's last will.
TEST_F(OrderlyExitTest, SigtermEndsThePlayerWhoseMainLoopIsHeldUp) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  cms().pairing().setNextPlayerCode(kCode);
  cms().pairing().setAutoPairAfter(0);

  lvtest::PlayerProcess player(home.dir(), home.path("player.log"));
  ASSERT_TRUE(player.started());
  auto online = waitForPlayerStatus(kCode, "online", 60000);
  ASSERT_TRUE(online.has_value()) << lv::readFileText(home.path("player.log")).value_or("").substr(0, 3000);

  // Tracing the main thread (its id is the process's) stops that thread only.
  const pid_t mainThread = player.pid();
  ASSERT_EQ(ptrace(PTRACE_SEIZE, mainThread, nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, mainThread, nullptr, nullptr), 0) << std::strerror(errno);
  int stop = 0;
  ASSERT_EQ(waitpid(mainThread, &stop, __WALL), mainThread);
  ASSERT_TRUE(WIFSTOPPED(stop));

  player.signal(SIGTERM);
  std::optional<int> status = player.exitStatus(10000);
  ASSERT_TRUE(status.has_value()) << "the player did not exit by itself";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(lv::readFileText(home.path("player.log"))
                .value_or("")
                .find("SIGTERM: the main loop did not answer within a second; ending now"),
            std::string::npos);
  auto offline = waitForPlayerStatus(kCode, "offline", 30000);
  ASSERT_TRUE(offline.has_value()) << "the broker did not publish the last will";
}

}  // namespace
