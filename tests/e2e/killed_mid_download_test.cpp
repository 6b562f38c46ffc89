// The player process is killed (SIGKILL) while the media of a new campaign are still on their
// way: the next start on the same HOME downloads the stored campaign and sends the CMS the
// "content_synced" that the killed process still owed it, once.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

namespace {

constexpr const char* kKilledPlayerCode = "KILL9D";

class KilledMidDownloadTest : public lvtest::CmsFixture {
 protected:
  std::string playerLog(const lvtest::TempHome& home) {
    // The two processes append to one log: the end belongs to the latest.
    const std::string text = lv::readFileText(home.path("player.log")).value_or("");
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
};

TEST_F(KilledMidDownloadTest, TheNextStartSendsTheAnswerTheKilledProcessOwed) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  const std::string preferences = home.path(".local/share/lumenvia-player/preferences.json");
  cms().pairing().setNextPlayerCode(kKilledPlayerCode);
  cms().pairing().setAutoPairAfter(0);
  cms().media().addFile("held.png", lvtest::patternBytes(11, 20000));
  // The first request for the picture gets no answer at all; later ones get the file.
  cms().script("/media/held.png", lvsim::ScriptedAnswer::stalled(1));

  std::string syncId;
  {
    lvtest::PlayerProcess first(home.dir(), home.path("player.log"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForPlayerStatus(kKilledPlayerCode, "online", 60000).has_value()) << playerLog(home);
    nlohmann::json item = {{"id", "p"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("held.png")},
                           {"schedule", {{"always_play", true}}}};
    nlohmann::json campaign = {{"campaign_id", "c1"},
                               {"campaign_name", "Lobby"},
                               {"campaign_schedule", {{"always_play", true}}},
                               {"is_paused", false},
                               {"zones", {{{"id", 1}, {"mediaItems", {item}}}}}};
    syncId = mqtt().publishCampaign(kKilledPlayerCode, nlohmann::json{{"playerCampaigns", {campaign}}});
    // The download is under way and the content is on disk.
    ASSERT_TRUE(env().waitUntil([&] {
      for (const auto& r : cms().log().to("/media/held.png"))
        if (r.outcome == "stalled") return true;
      return false;
    }, 30000)) << playerLog(home);
    ASSERT_TRUE(env().waitUntil([&] {
      return lv::readFileText(preferences).value_or("").find(syncId) != std::string::npos;
    }, 10000));
    first.signal(SIGKILL);
    ASSERT_TRUE(env().waitUntil([&] { return !first.running(); }, 10000));
  }
  const size_t afterKill = mqtt().mark();
  ASSERT_TRUE(mqtt().actions(kKilledPlayerCode, "content_synced").empty());

  lvtest::PlayerProcess second(home.dir(), home.path("player.log"));
  ASSERT_TRUE(second.started());
  auto ack = waitForAction(kKilledPlayerCode, "content_synced", 60000, afterKill);
  ASSERT_TRUE(ack.has_value()) << playerLog(home);
  EXPECT_EQ(ack->json().value("sync_id", ""), syncId) << ack->payload;
  EXPECT_EQ(ack->json().value("status", ""), "ok") << ack->payload;
  EXPECT_GE(cms().media().completedDownloads("held.png"), 1);
  // Answered once: nothing more follows while the player runs on.
  lvtest::pumpLoop(1500);
  EXPECT_EQ(mqtt().actions(kKilledPlayerCode, "content_synced", afterKill).size(), 1u);
}

}  // namespace
