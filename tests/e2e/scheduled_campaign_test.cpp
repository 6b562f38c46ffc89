// Campaigns for other hours and other days, end to end: the real player program keeps running
// on the no-content screen well past the campaign view's 8-second re-checks, and again after a
// restart, which takes up the stored campaigns as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <string>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/display_shots.hpp"
#include "support/offscreen_shots.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr const char* kScheduledPlayerCode = "SCHED6";

// The local time of day `ahead` from now as HH:MM (the player reads the same time zone).
std::string clockTimeIn(std::chrono::minutes ahead) {
  const std::time_t t = std::time(nullptr) + std::chrono::seconds(ahead).count();
  std::tm local{};
  localtime_r(&t, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

class ScheduledCampaignTest : public lvtest::CmsFixture {
 protected:
  nlohmann::json campaign(const std::string& id, const nlohmann::json& restriction) {
    nlohmann::json item = {{"id", "red-" + id}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("red.png")}};
    return {{"campaign_id", id},
            {"campaign_name", "Campaign " + id},
            {"campaign_settings", {{"duration", "20"}}},
            {"campaign_schedule", {{"always_play", false}, {"restrictions", nlohmann::json::array({restriction})}}},
            {"is_paused", false},
            {"zones", {{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", {item}}}}}};
  }
  std::string playerLog(const lvtest::TempHome& home) {
    const std::string text = lv::readFileText(home.path("player.log")).value_or("");
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
  // The player still runs after `seconds` of real time, and the screen is the no-content
  // screen: black, not the red of the campaigns nor the white of the not-scheduled screen.
  void staysOnNoContent(lvtest::PlayerProcess& player, const lvtest::TempHome& home, const std::string& shot,
                        int seconds) {
    for (int waited = 0; waited < seconds; waited += 2) {
      lvtest::pumpLoop(2000);  // the simulator's side runs meanwhile
      ASSERT_TRUE(player.running()) << "the player ended after " << waited << " s\n" << playerLog(home);
    }
    const auto corner = lvtest::meanColour(lvtest::screenshot(home.path("shots"), shot), 0, 0, 400, 300);
    for (double channel : corner) EXPECT_LT(channel, 30) << shot << ": " << corner[0] << "," << corner[1] << "," << corner[2];
  }
};

TEST_F(ScheduledCampaignTest, CampaignsForOtherHoursAndDaysKeepThePlayerOnNoContentAcrossARestart) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  lv::makeDirs(home.path("shots"));
  cms().pairing().setNextPlayerCode(kScheduledPlayerCode);
  cms().pairing().setAutoPairAfter(0);
  cms().media().addFile("red.png", lvtest::solidPngBytes({0xff, 0x00, 0x00}, 64, 36));
  const nlohmann::json hours = {
      {"type", "time"}, {"operator", "is-between"}, {"values", {clockTimeIn(std::chrono::hours(6)), clockTimeIn(std::chrono::hours(6) + std::chrono::minutes(1))}}};
  const nlohmann::json days = {{"type", "date"}, {"operator", "is-between"}, {"values", {"2020-01-01", "2020-01-31"}}};

  {
    lvtest::PlayerProcess first(home.dir(), home.path("player.log"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForPlayerStatus(kScheduledPlayerCode, "online", 60000).has_value()) << playerLog(home);
    const size_t from = mqtt().mark();
    mqtt().publishCampaign(kScheduledPlayerCode,
                           nlohmann::json{{"playerCampaigns", {campaign("hours", hours), campaign("days", days)}}});
    auto ack = waitForAction(kScheduledPlayerCode, "content_synced", 60000, from);
    ASSERT_TRUE(ack.has_value()) << playerLog(home);
    EXPECT_EQ(ack->json().value("status", ""), "ok") << ack->payload;
    // The campaign view's first frame started the rotation, which found nothing to play.
    auto report = waitForAction(kScheduledPlayerCode, "now_playing", 60000, from);
    ASSERT_TRUE(report.has_value()) << playerLog(home);
    EXPECT_EQ(report->json()["data"].value("reason", ""), "no_content") << report->payload;
    staysOnNoContent(first, home, "first-start", 26);
    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(10000), std::optional<int>(0)) << playerLog(home);
  }

  // The next start shows the stored campaigns again, and again finds nothing to play. Its first
  // report may come before the connection and is then dropped, not queued; the rotation's next
  // look, 30 s on, reports again.
  const size_t restarted = mqtt().mark();
  lvtest::PlayerProcess second(home.dir(), home.path("player.log"));
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(waitForPlayerStatus(kScheduledPlayerCode, "online", 60000).has_value()) << playerLog(home);
  auto report = waitForAction(kScheduledPlayerCode, "now_playing", 90000, restarted);
  ASSERT_TRUE(report.has_value()) << playerLog(home);
  EXPECT_EQ(report->json()["data"].value("reason", ""), "no_content") << report->payload;
  staysOnNoContent(second, home, "second-start", 26);
}

}  // namespace
