// Playlist rotation: play times, skipping playlists out of schedule, and waiting when none can
// play.
#include "rotation_fixture.hpp"
#include "view_models/rotation_schedule.hpp"

using lv::json;

namespace {

json playlistJson(const std::string& name, const json& schedule, const std::string& duration = "10") {
  json p = {{"name", name},
            {"id", "id-" + name},
            {"playback_type", "playlist"},
            {"is_paused", false},
            {"default", {{"duration", duration}, {"transition", "none"}}}};
  if (!schedule.is_null()) p["playlist_schedule"] = schedule;
  return p;
}

json alwaysPlaylist() { return {{"always_play", true}}; }

json windowPlaylist(const std::string& from, const std::string& to) {
  json days = json::object();
  for (const char* d : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) days[d] = true;
  return {{"always_play", false},
          {"period",
           {{"days", days}, {"time", {{"from", from}, {"to", to}}}, {"date", {{"start", "2027-01-01"}, {"end", "2027-01-31"}}}}}};
}

std::shared_ptr<lv::PlayListModel> playlistMessage(const std::vector<json>& playlists) {
  json message = {{"action", "publish_playlist"},
                  {"sender", "cms"},
                  {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"}, {"playlists", playlists}}}};
  return std::make_shared<lv::PlayListModel>(lv::playListModelFromJson(message.dump()));
}

class PlaylistRotationTest : public lvtest::RotationTest {
 protected:
  void SetUp() override { setLocal(2027, 1, 15, 10, 0); }
};

}  // namespace

TEST_F(PlaylistRotationTest, PlaylistsOutOfScheduleAreSkippedAtOnce) {
  playlist = playlistMessage({playlistJson("Lobby", alwaysPlaylist(), "10"), playlistJson("Night", windowPlaylist("22:00:00", "23:00:00")),
                              playlistJson("Two", alwaysPlaylist(), "2"), playlistJson("Hall", alwaysPlaylist(), "25")});
  playlists.startTimer();
  EXPECT_TRUE(announcements().empty());
  advanceSeconds(10);
  // Night is out of its window and "2" stands for out of schedule: both pass at once.
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Night", "Playing campaign: Two",
                                                       "Playing campaign: Hall"}));
  EXPECT_EQ(playlistIndex, 3);
  advanceSeconds(24);
  EXPECT_EQ(playlistIndex, 3);
  advanceSeconds(1);
  EXPECT_EQ(playlistIndex, 0);
  EXPECT_EQ(announcements().back(), "Playing campaign: Lobby");
  EXPECT_EQ(unbatched.back().topic, "PLAYER1");
  EXPECT_EQ(time.clock().pendingTimers(), 1u);
  EXPECT_GE(notifications, 4);
}

TEST_F(PlaylistRotationTest, NoPlaylistsWaitsAndLooksAgain) {
  playlists.startTimer();
  ASSERT_TRUE(playlistTimer);
  EXPECT_TRUE(playlistTimer->active());
  playlists.step();  // neither divides by zero nor moves
  EXPECT_EQ(playlistIndex, 0);
  playlist = playlistMessage({});
  advanceSeconds(30);
  EXPECT_TRUE(playlistTimer->active());
  playlist = playlistMessage({playlistJson("Lobby", alwaysPlaylist(), "10")});
  advanceSeconds(30);
  advanceSeconds(10);
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Lobby"}));
}

TEST_F(PlaylistRotationTest, AllOutOfScheduleWaitsUntilOneIs) {
  playlist = playlistMessage({playlistJson("Evening", windowPlaylist("18:00:00", "20:00:00"), "10"),
                              playlistJson("Night", windowPlaylist("22:00:00", "23:00:00"), "10")});
  testing::internal::CaptureStdout();
  playlists.startTimer();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No playlist in schedule right now. Rechecking in 30s."), std::string::npos);
  EXPECT_TRUE(announcements().empty());
  EXPECT_EQ(time.clock().pendingTimers(), 1u);

  setLocal(2027, 1, 15, 18, 0, 10);
  advanceSeconds(30);
  EXPECT_EQ(playlistIndex, 0);  // Evening holds now; its timer runs
  EXPECT_TRUE(announcements().empty());
  advanceSeconds(10);
  // Night is still out: the step passes it and comes back to Evening.
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Night", "Playing campaign: Evening"}));
  EXPECT_EQ(playlistIndex, 0);
}

TEST_F(PlaylistRotationTest, PlayTimes) {
  json broken = playlistJson("Broken", alwaysPlaylist(), "abc");
  json noDefault = playlistJson("NoDefault", alwaysPlaylist());
  noDefault.erase("default");
  playlist = playlistMessage({playlistJson("Plain", nullptr, "12"), broken, noDefault,
                              playlistJson("Zero", alwaysPlaylist(), "0"), playlistJson("Window", windowPlaylist("09:00:00", "17:00:00"), "7")});
  const std::vector<int> expected = {12, 15, 15, 15, 7};
  for (int i = 0; i < 5; ++i) {
    playlistIndex = i;
    EXPECT_EQ(playlists.currentDuration(), expected[i]) << i;
  }
  setLocal(2027, 2, 1, 10, 0);  // after the date range (which ends with the whole of 31 January)
  EXPECT_EQ(playlists.currentDuration(), 2);
  setLocal(2027, 1, 31, 23, 59, 59);
  EXPECT_EQ(playlists.currentDuration(), 2);  // in range, out of the window
  setLocal(2027, 1, 31, 16, 59, 59);
  EXPECT_EQ(playlists.currentDuration(), 7);
}

TEST(PlaylistSchedule, TimeWindowIsSecondGranular) {
  lvtest::TzGuard tz{lvtest::kBerlinRule};
  struct Case {
    const char* from;
    const char* to;
    int h, m, s;
    bool expected;
  };
  for (const Case& c : {Case{"09:00:00", "17:00:00", 9, 0, 0, false}, Case{"09:00:00", "17:00:00", 9, 0, 1, true},
                        Case{"09:00:00", "17:00:00", 17, 0, 0, true}, Case{"09:00:00", "17:00:00", 17, 0, 1, false},
                        Case{"22:00:00", "06:00:00", 23, 0, 0, true}, Case{"22:00:00", "06:00:00", 5, 0, 0, true},
                        Case{"22:00:00", "06:00:00", 12, 0, 0, false}, Case{"09:00", "17:00", 12, 0, 0, false},
                        Case{"09:00:xx", "17:00:00", 12, 0, 0, false}}) {
    EXPECT_EQ(lv::playlistTimeInRange(c.from, c.to, lv::localTime(2027, 1, 15, c.h, c.m, c.s)), c.expected)
        << c.from << "-" << c.to << " at " << c.h << ":" << c.m << ":" << c.s;
  }
  const lv::WallTime friday = lv::localTime(2027, 1, 15, 12, 0);
  EXPECT_TRUE(lv::playlistDayAllowed(json{{"friday", true}}, friday));
  EXPECT_FALSE(lv::playlistDayAllowed(json{{"friday", false}, {"saturday", true}}, friday));
  EXPECT_FALSE(lv::playlistDayAllowed(json::object(), friday));
  EXPECT_TRUE(lv::playlistDayAllowed(json{{"sunday", true}}, lv::localTime(2027, 1, 17, 0, 0)));
}
