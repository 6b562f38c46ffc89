// What the shipped player stores it reads back at the next start on the same HOME: a campaign
// of tens of MiB plays again with the pairing kept; content refused after a good campaign
// leaves the good one on disk, playing after a restart with the broker down; and damaged,
// empty or huge state files leave the player running with the rest of its state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/json_decoding.hpp"
#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/display_shots.hpp"
#include "support/offscreen_shots.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr const char* kStateDir = ".local/share/lumenvia-player";

class StoredContentRestartTest : public lvtest::CmsFixture {
 protected:
  std::string state(const std::string& name) const { return home_.path(std::string(kStateDir) + "/" + name); }
  std::string playerLog() const {
    const std::string text = lv::readFileText(home_.path("player.log")).value_or("");
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
  std::string wholeLog() const { return lv::readFileText(home_.path("player.log")).value_or(""); }
  std::string debugLog() const { return lv::readFileText(state("lumenvia_debug.log")).value_or(""); }
  std::unique_ptr<lvtest::PlayerProcess> startPlayer() {
    auto player = std::make_unique<lvtest::PlayerProcess>(home_.dir(), home_.path("player.log"));
    EXPECT_TRUE(player->started());
    return player;
  }
  void pairAs(const std::string& code) {
    cms().pairing().setNextPlayerCode(code);
    cms().pairing().setAutoPairAfter(0);
  }
  // One full-screen picture of one colour; `extra` members are added to the campaign.
  nlohmann::json campaignOf(const std::string& picture, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json item = {{"id", "p"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl(picture)},
                           {"duration", 10}, {"schedule", {{"always_play", true}}}};
    nlohmann::json campaign = {{"campaign_id", "c-" + picture},
                               {"campaign_name", "Lobby"},
                               {"campaign_schedule", {{"always_play", true}}},
                               {"is_paused", false},
                               {"zones", {{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                           {"mediaItems", {item}}}}}};
    campaign.update(extra);
    return nlohmann::json{{"playerCampaigns", {campaign}}};
  }
  std::string answerStatus(const std::string& code, const std::string& syncId, int ms = 90000) {
    std::string status;
    env().waitUntil([&] {
      for (const auto& m : mqtt().actions(code, "content_synced"))
        if (m.json().value("sync_id", "") == syncId) status = m.json().value("status", "");
      return !status.empty();
    }, ms);
    return status;
  }
  // The screen's middle shows the colour, within the bound of a busy machine.
  bool screenShows(const std::function<bool(const lvtest::Rgb&)>& looks, int ms = 60000) {
    return env().waitUntil([&] {
      lvtest::pumpLoop(250);
      auto mean = lvtest::meanColour(lvtest::screenshot(home_.dir(), "screen"), 860, 440, 200, 200);
      return looks(lvtest::Rgb{int(mean[0]), int(mean[1]), int(mean[2])});
    }, ms);
  }
  void addPicture(const std::string& name, lvtest::Rgb colour) {
    cms().media().addFile(name, lvtest::solidPngBytes(colour, 64, 64));
  }

  lvtest::TempHome home_;
};

// A campaign message near the bound of what the player reads, and one whose campaign name alone
// is 16 MiB: answered "ok", and after a restart the stored campaign plays again under the same
// player code, without asking the CMS for content.
struct LargeCampaign {
  const char* name;
  std::function<nlohmann::json(std::size_t)> extra;  // the members that make it large
};
void PrintTo(const LargeCampaign& c, std::ostream* os) { *os << c.name; }

class LargeCampaignRestartTest : public StoredContentRestartTest,
                                 public ::testing::WithParamInterface<LargeCampaign> {};

TEST_P(LargeCampaignRestartTest, PlaysAgainAfterARestartWithThePairingKept) {
  const std::string code = std::string("BIG") + (GetParam().name[0] == 'N' ? "NB1" : "NM1");
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(code);
  addPicture("green.png", {0, 230, 0});
  {
    auto first = startPlayer();
    ASSERT_TRUE(waitForPlayerStatus(code, "online", 60000).has_value()) << playerLog();
    nlohmann::json data = campaignOf("green.png");
    const std::size_t small = nlohmann::json{{"action", "publish_campaign"}, {"data", data}}.dump().size();
    data["playerCampaigns"][0].update(GetParam().extra(small));
    const std::string syncId = mqtt().publishCampaign(code, data);
    ASSERT_EQ(answerStatus(code, syncId, 180000), "ok") << playerLog();
    ASSERT_TRUE(screenShows(lvtest::looksGreen)) << playerLog();
  }
  // A lost pairing would show up as a new code.
  cms().pairing().setNextPlayerCode("LOST01");
  const size_t restarted = mqtt().mark();
  auto second = startPlayer();
  ASSERT_TRUE(waitForPlayerStatus(code, "online", 120000).has_value()) << playerLog();
  // On screen again (its now_playing record carries the campaign's name, 16 MiB of it in one case).
  EXPECT_TRUE(screenShows(lvtest::looksGreen, 120000)) << playerLog();
  EXPECT_TRUE(mqtt().actions(code, "request_playback", restarted).empty()) << "the stored content was lost";
  EXPECT_TRUE(mqtt().on("LOST01/player_status").empty());
  EXPECT_EQ(debugLog().find("starting empty"), std::string::npos);
  EXPECT_TRUE(second->running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeCampaignRestartTest,
    ::testing::Values(LargeCampaign{"NearTheMessageBound",
                                    [](std::size_t small) {
                                      // The whole message text just under the bound, its revision stamp included.
                                      const std::size_t room = lv::kJsonTextLimit - small - 4096;
                                      return nlohmann::json{{"notes", std::string(room, 'n')}};
                                    }},
                      // A name far past what the store keeps inline, carried into every report. (At
                      // 50 MiB, on a loaded machine the message can take longer to arrive than the
                      // connection's 15 s watch for an answer from the broker allows.)
                      LargeCampaign{"NameOfSixteenMebibytes",
                                    [](std::size_t) {
                                      return nlohmann::json{{"campaign_name", std::string(16u << 20, 'N')}};
                                    }}),
    [](const ::testing::TestParamInfo<LargeCampaign>& info) { return std::string(info.param.name); });

nlohmann::json playlistWithSchedule(nlohmann::json days, nlohmann::json time) {
  nlohmann::json playlist = {
      {"name", "Lobby"},
      {"id", "pl-1"},
      {"playback_type", "playlist"},
      {"is_paused", false},
      {"playlist_schedule",
       {{"always_play", false},
        {"period", {{"days", days}, {"time", time}, {"date", {{"start", "2020-01-01"}, {"end", "2099-12-31"}}}}}}},
      {"media", {{{"mediaType", "web_app_instance"}, {"mediaUrl", "https://apps.example.test/x"},
                  {"settings", {{"duration", "5"}}}, {"schedule", {{"always_play", true}}}}}}};
  return nlohmann::json{{"success", true}, {"playback_type", "playlist"}, {"playlists", {playlist}}};
}

TEST_F(StoredContentRestartTest, RefusedContentAfterAGoodCampaignLeavesItPlayingAfterARestartWithTheBrokerDown) {
  constexpr const char* kCode = "KEEP01";
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(kCode);
  addPicture("red.png", {220, 0, 0});
  const nlohmann::json week = {{"monday", true}, {"tuesday", true}, {"wednesday", true}, {"thursday", true},
                               {"friday", true}, {"saturday", true}, {"sunday", true}};
  nlohmann::json yesMonday = week;
  yesMonday["monday"] = "yes";
  {
    auto first = startPlayer();
    ASSERT_TRUE(waitForPlayerStatus(kCode, "online", 60000).has_value()) << playerLog();
    ASSERT_EQ(answerStatus(kCode, mqtt().publishCampaign(kCode, campaignOf("red.png"))), "ok") << playerLog();
    ASSERT_TRUE(screenShows(lvtest::looksRed)) << playerLog();
    // Read whole, then refused by the content model.
    const std::string refused = mqtt().publishCampaign(kCode, campaignOf("red.png", {{"is_paused", "false"}}));
    EXPECT_EQ(answerStatus(kCode, refused), "error") << playerLog();
    for (const nlohmann::json& bad : {playlistWithSchedule(yesMonday, {{"from", "00:00:00"}, {"to", "23:59:59"}}),
                                      playlistWithSchedule(week, {{"from", 900}, {"to", "23:59:59"}})})
      mqtt().publishPlaylist(kCode, bad);
    // Both playlists are logged as refused, neither as an uncaught error.
    EXPECT_TRUE(env().waitUntil([&] {
      const std::string log = wholeLog();
      size_t n = 0;
      for (size_t at = log.find("publish_playlist not taken in"); at != std::string::npos;
           at = log.find("publish_playlist not taken in", at + 1))
        ++n;
      return n >= 2;
    }, 30000)) << playerLog();
    EXPECT_TRUE(screenShows(lvtest::looksRed)) << playerLog();
  }
  stack().broker().stop();
  auto second = startPlayer();
  EXPECT_TRUE(screenShows(lvtest::looksRed, 90000)) << playerLog();
  EXPECT_TRUE(second->running());
  EXPECT_EQ(wholeLog().find("removed the unreadable stored value"), std::string::npos) << playerLog();
  EXPECT_EQ(debugLog().find("UncaughtError"), std::string::npos) << debugLog();
}

// The state of a paired player with a campaign on screen, then one state file damaged before
// the next start: the player comes up, plays the stored campaign and keeps its code.
TEST_F(StoredContentRestartTest, DamagedEmptyOrHugeStateFilesLeaveThePlayerRunningWithTheRestOfItsState) {
  constexpr const char* kCode = "DMG001";
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(kCode);
  addPicture("blue.png", {0, 0, 220});
  {
    auto first = startPlayer();
    ASSERT_TRUE(waitForPlayerStatus(kCode, "online", 60000).has_value()) << playerLog();
    ASSERT_EQ(answerStatus(kCode, mqtt().publishCampaign(kCode, campaignOf("blue.png"))), "ok") << playerLog();
    ASSERT_TRUE(screenShows(lvtest::looksBlue)) << playerLog();
  }
  const std::string kept = home_.path("kept-state");
  ASSERT_EQ(std::system(("cp -a '" + state("") + "' '" + kept + "'").c_str()), 0);
  cms().pairing().setNextPlayerCode("LOST02");

  const std::string hugeStore = [&] {
    // A whole store as an earlier version wrote it, long texts inside it, 60 MB in all.
    auto store = lv::parseJson(lv::readFileText(state("preferences.json")).value_or(""));
    EXPECT_TRUE(store && store->is_object());
    (*store)["notes_of_an_older_version"] = std::string(60'000'000, 'x');
    return store->dump();
  }();
  struct Case {
    const char* name;
    const char* file;
    std::function<std::string(const std::string& was)> content;
  };
  const std::vector<Case> cases = {
      {"damaged preferences", "preferences.json", [](const std::string& was) { return was.substr(0, was.size() / 2); }},
      {"empty preferences", "preferences.json", [](const std::string&) { return std::string(); }},
      {"60 MB preferences", "preferences.json", [&](const std::string&) { return hugeStore; }},
      {"damaged attributes", "attrs.json", [](const std::string&) { return std::string("{\"floor\":{\"value\":"); }},
      {"empty attributes", "attrs.json", [](const std::string&) { return std::string(); }},
      {"60 MB attributes", "attrs.json",
       [](const std::string&) { return "{\"bulk\":\"" + std::string(60'000'000, 'a') + "\"}"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -rf '" + state("") + "' && cp -a '" + kept + "' '" + state("") + "'").c_str()), 0);
    const std::string path = state(c.file);
    const std::string was = lv::readFileText(path).value_or("");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content(was);
    const size_t restarted = mqtt().mark();
    auto player = startPlayer();
    EXPECT_TRUE(waitForPlayerStatus(kCode, "online", 120000).has_value()) << playerLog();
    EXPECT_TRUE(waitForAction(kCode, "now_playing", 120000, restarted).has_value()) << playerLog();
    EXPECT_TRUE(screenShows(lvtest::looksBlue)) << playerLog();
    EXPECT_TRUE(mqtt().actions(kCode, "request_playback", restarted).empty()) << "the stored content was lost";
    EXPECT_TRUE(player->running());
  }
  EXPECT_TRUE(mqtt().on("LOST02/player_status").empty());
}

}  // namespace
