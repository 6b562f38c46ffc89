// The service manager stops the player with SIGTERM: the CMS hears "offline" from the player,
// the debug log is written out, and the process exits with status 0 in a few seconds.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
