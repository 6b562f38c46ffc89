// publish_playlist: media downloaded with retries, web media left as they are, the end state
// by how many media failed, and never an "ok" or "error" acknowledgement.
#include "core/paths.hpp"
#include "intake/intake_fixture.hpp"
#include "models/compaign_model.hpp"
#include "models/play_list_model.hpp"
#include "utils/debug_log.hpp"

using namespace lvtest;
using lv::json;
using lv::MqttState;

namespace {

json medium(const std::string& type, const std::string& url) {
  return json{{"settings", {{"duration", "5"}, {"transition", "none"}}},
              {"schedule", {{"always_play", true}}},
              {"mediaType", type},
              {"mediaUrl", url}};
}

json playlistMessage(std::vector<json> media, const std::string& syncId) {
  json playlist = {{"name", "Lobby"},       {"id", "pl-1"},           {"playback_type", "playlist"},
                   {"is_paused", false},    {"playlist_schedule", {{"always_play", true}}},
                   {"media", media}};
  return json{{"action", "publish_playlist"},
              {"sender", "cms"},
              {"sync_id", syncId},
              {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"}, {"playlists", {playlist}}}}};
}

class PlaylistIntakeTest : public IntakeTest {
 protected:
  // Runs the loop, moving virtual time on by the retry pause, until the run has ended.
  bool runUntilSettled(VirtualTime& time, MqttState end) {
    for (int step = 0; step < 200; ++step) {
      if (runLoopUntil([&] { return model().state == end; }, 100)) return true;
      time.advance(lv::Millis(2000));
    }
    return false;
  }
  const lv::play_list_model::Playlist& shown() { return model().playlist->data.playlists.at(0); }
};

TEST_F(PlaylistIntakeTest, AFailedMediumLeavesTheRestPlaying) {
  VirtualTime time;
  std::string a = media("a.png", "a"), b = media("b.mp4", "b"), gone = cms().mediaUrl("gone.png");
  deliver(playlistMessage({medium("image", a), medium("image", gone), medium("video", b),
                           medium("web_app_instance", "https://apps.example.test/x"),
                           medium("text/html", "file:///etc/hostname")},
                          "pl"));
  ASSERT_TRUE(runUntilSettled(time, MqttState::playlistScreen));
  EXPECT_EQ(shown().media->at(4).mediaUrl, "");  // a web medium never opens a foreign local file
  EXPECT_EQ(cms().log().count("/media/gone.png"), 3u);  // three attempts
  const auto& files = model().playlistLocalFiles["pl-1"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(lv::readFileText(files[0]), "a");
  EXPECT_EQ(lv::readFileText(files[1]), "b");
  EXPECT_EQ(shown().media->at(0).mediaUrl, files[0]);
  EXPECT_EQ(shown().media->at(1).mediaUrl, gone);
  EXPECT_EQ(shown().media->at(3).mediaUrl, "https://apps.example.test/x");
  settle();
  EXPECT_TRUE(acksFor("pl").empty());
  auto errors = playerLogs("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "A file in playlist \"Lobby\" could not be downloaded: \"gone.png\". The screen tries again at "
                       "the next update.");
}

TEST_F(PlaylistIntakeTest, EveryMediumFailingEndsInTheFailureStateAndLocalFilesAreRefusedAtOnce) {
  VirtualTime time;
  deliver(playlistMessage({medium("image", cms().mediaUrl("gone.png")), medium("image", "/etc/hostname")}, "pl"));
  ASSERT_TRUE(runUntilSettled(time, MqttState::failure));
  EXPECT_EQ(shown().media->at(1).mediaUrl, "");  // never recorded or opened as a file
  EXPECT_TRUE(model().playlistLocalFiles["pl-1"].empty());
  settle();
  EXPECT_TRUE(acksFor("pl").empty());
}

TEST_F(PlaylistIntakeTest, APlaylistOfWebMediaOnlyEndsOnThePlaylistScreen) {
  deliver(playlistMessage({medium("web_app_instance", "https://apps.example.test/x"),
                           medium("text/html", "https://apps.example.test/p.html")},
                          "pl"));
  ASSERT_TRUE(waitForState(MqttState::playlistScreen));
  EXPECT_TRUE(model().playlistLocalFiles["pl-1"].empty());
}

// A playlist whose schedule holds a wrongly typed field is read, refused and logged as refused:
// the playlist taken in before it stays on screen, stored, and after a restart.
TEST_F(PlaylistIntakeTest, APlaylistWithAWronglyTypedScheduleLeavesTheLastOneStoredAndShown) {
  deliver(playlistMessage({medium("web_app_instance", "https://apps.example.test/good")}, "good"));
  ASSERT_TRUE(waitForState(MqttState::playlistScreen));
  json week = {{"monday", true}, {"tuesday", true}, {"wednesday", true}, {"thursday", true},
               {"friday", true}, {"saturday", true}, {"sunday", true}};
  json yesMonday = week;
  yesMonday["monday"] = "yes";
  struct Case {
    const char* name;
    json days;
    json time;
  };
  const Case cases[] = {{"monday yes", yesMonday, {{"from", "00:00:00"}, {"to", "23:59:59"}}},
                        {"a number for a time", week, {{"from", 900}, {"to", "23:59:59"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json bad = playlistMessage({medium("web_app_instance", "https://apps.example.test/bad")}, c.name);
    bad["data"]["playlists"][0]["playlist_schedule"] = {
        {"always_play", false},
        {"period", {{"days", c.days}, {"time", c.time}, {"date", {{"start", "2020-01-01"}, {"end", "2099-12-31"}}}}}};
    lv::Future<void> taken = deliver(bad);
    ASSERT_TRUE(runLoopUntil([&] { return taken.isDone(); }));
    EXPECT_FALSE(taken.failed()) << lv::describeError(taken.error());
    EXPECT_EQ(model().storedMessage.value("sync_id", ""), "good");
    EXPECT_EQ(shown().media->at(0).mediaUrl, "https://apps.example.test/good");
  }
  EXPECT_TRUE(runLoopUntil([] {
    return lv::readFileText(lv::debugLogPath()).value_or("").find("publish_playlist not taken in: ") != std::string::npos;
  }));
  restartPlayer();
  EXPECT_TRUE(runLoopUntil([&] { return model().storedMessage.value("sync_id", "") == "good"; }));
}

TEST_F(PlaylistIntakeTest, APlaylistThatArrivesDuringACampaignRunRunsWhenThatRunEnds) {
  using namespace lvtest::content;
  auto slowCampaign = [&](const std::string& id) {
    std::string slow = media(id + ".jpg", id) + "?delay_ms=1500";
    return campaignMessage({campaign(id, {zone(1, {item(id + "-1", "image", slow)})})}, id);
  };
  deliver(slowCampaign("a"));
  ASSERT_TRUE(waitForState(MqttState::downloading));
  deliver(playlistMessage({medium("image", media("p.png", "p"))}, "P"));
  EXPECT_EQ(ackFor("a").value("status", ""), "ok");
  ASSERT_TRUE(waitForState(MqttState::playlistScreen));
  const auto& files = model().playlistLocalFiles["pl-1"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(lv::readFileText(files[0]), "p");
  EXPECT_EQ(shown().media->at(0).mediaUrl, files[0]);
  settle();
  EXPECT_TRUE(acksFor("P").empty());  // a playlist is never acknowledged "ok" or "error"

  // A campaign that comes after the waiting playlist is the newer content: the playlist's turn
  // never comes.
  deliver(slowCampaign("b"));
  ASSERT_TRUE(waitForState(MqttState::downloading));
  deliver(playlistMessage({medium("image", media("q.png", "q"))}, "Q"));
  deliver(campaignMessage({campaign("c", {zone(1, {item("c-1", "image", media("c.png", "c"))})})}, "c"));
  EXPECT_EQ(ackFor("c").value("status", ""), "ok");
  ASSERT_TRUE(waitForState(MqttState::campaignScreen));
  settle();
  EXPECT_EQ(model().state, MqttState::campaignScreen);
  EXPECT_EQ(model().campaigns->data->playerCampaigns->at(0)->campaign_id, "c");
  EXPECT_EQ(cms().media().completedDownloads("q.png"), 0);
  EXPECT_TRUE(acksFor("Q").empty());
}

}  // namespace
