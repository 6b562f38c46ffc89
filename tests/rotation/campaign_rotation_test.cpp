// Campaign rotation: eligibility by schedule, play times, reports and the timer chain.
#include "rotation_fixture.hpp"

using lv::ordered_json;
using lvtest::alwaysPlay;
using lvtest::campaignJson;
using lvtest::campaignList;

namespace {

// A period over the whole of January 2027, every day, with the given window.
ordered_json periodSchedule(const std::string& from, const std::string& to, const std::string& start = "2027-01-01",
                            const std::string& end = "2027-01-31") {
  ordered_json days = ordered_json::object();
  for (const char* d : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) days[d] = true;
  return {{"always_play", false},
          {"period", {{"days", days}, {"time", {{"from", from}, {"to", to}}}, {"date", {{"start", start}, {"end", end}}}}}};
}

class CampaignRotationTest : public lvtest::RotationTest {
 protected:
  void SetUp() override { setLocal(2027, 1, 15, 10, 0); }  // a Friday
};

}  // namespace

TEST_F(CampaignRotationTest, DurationsTwentyThenUnreadableDefaultToFifteen) {
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20"), campaignJson("B", alwaysPlay(), "abc")});
  rotation.startTimer();
  EXPECT_TRUE(nowPlaying().empty());  // the campaign first on screen is not reported
  advanceSeconds(19);
  EXPECT_TRUE(nowPlaying().empty());
  advanceSeconds(1);
  ASSERT_EQ(reportTrail(), (std::vector<std::string>{"\"B\"/scheduled/15"}));
  EXPECT_EQ(campaignIndex, 1);
  advanceSeconds(15);
  EXPECT_EQ(reportTrail(), (std::vector<std::string>{"\"B\"/scheduled/15", "\"A\"/scheduled/20"}));
  EXPECT_EQ(campaignIndex, 0);
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Campaign B (B)", "Playing campaign: Campaign A (A)"}));
}

TEST_F(CampaignRotationTest, NowPlayingReportHasItsKeysInOrder) {
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20")});
  const long long at = lv::toMicros(lv::Clock::instance().now()) / 1000;
  rotation.step();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].topic, "PLAYER1");
  ASSERT_TRUE(lastNowPlaying);
  EXPECT_EQ(published[0].raw, lastNowPlaying->dump());
  EXPECT_EQ(lastNowPlaying->dump(),
            "{\"action\":\"now_playing\",\"sender\":\"linux\",\"data\":{\"key\":\"A\",\"name\":\"Campaign A\","
            "\"reason\":\"scheduled\",\"child_index\":null,\"child_id\":null,\"child_name\":null,\"media_url\":null,"
            "\"media_type\":null,\"started_at\":" +
                std::to_string(at) + ",\"duration_s\":20,\"zone_count\":1,\"sent_at\":" + std::to_string(at) + "}}");
  ASSERT_EQ(unbatched.size(), 1u);
  EXPECT_EQ(unbatched[0].topic, "PLAYER1");
  EXPECT_EQ(unbatched[0].raw, "{\"action\":\"player_logs\",\"log\":\"Playing campaign: Campaign A (A)\",\"name\":\"\","
                              "\"type\":\"info\",\"date_time\":\"" + lv::isoLocal(lv::Clock::instance().now()) + "\"}");
}

TEST_F(CampaignRotationTest, SingleCampaignIsReportedEveryStepAndAnnouncedOnce) {
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20")});
  rotation.startTimer();
  advanceSeconds(60);
  EXPECT_EQ(reportTrail(), (std::vector<std::string>{"\"A\"/scheduled/20", "\"A\"/scheduled/20", "\"A\"/scheduled/20"}));
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Campaign A (A)"}));
  EXPECT_EQ(time.clock().pendingTimers(), 1u);  // one pending step, never more
}

TEST_F(CampaignRotationTest, PausedAndOnDemandOnlyCampaignsAreSkipped) {
  auto paused = campaignJson("P", alwaysPlay());
  paused["is_paused"] = true;
  auto onDemandOnly = campaignJson("D", alwaysPlay());
  onDemandOnly["play_mode"] = "ON_DEMAND";
  campaigns = campaignList({paused, onDemandOnly, campaignJson("C", alwaysPlay(), "10")});

  rotation.selectPlayableIndex();
  EXPECT_EQ(campaignIndex, 2);
  rotation.step();
  advanceSeconds(30);
  EXPECT_EQ(reportTrail(), (std::vector<std::string>{"\"C\"/scheduled/10", "\"C\"/scheduled/10", "\"C\"/scheduled/10",
                                                     "\"C\"/scheduled/10"}));
  EXPECT_FALSE(rotation.isPlayable(*(*campaigns->data->playerCampaigns)[0]));
  EXPECT_FALSE(rotation.isPlayable(*(*campaigns->data->playerCampaigns)[1]));
}

TEST_F(CampaignRotationTest, NothingEligibleShowsNoContentAndRechecksEveryThirtySeconds) {
  campaigns = campaignList({campaignJson("E", ordered_json::object())});  // empty schedule: never eligible
  lastPlayingAnnouncement = "Playing campaign: Campaign A (A)";
  rotation.step();
  EXPECT_EQ(state, lv::MqttState::noContent);
  ASSERT_EQ(nowPlaying().size(), 1u);
  const lv::json data = nowPlaying()[0]["data"];
  EXPECT_EQ(data["key"], "no_content");
  EXPECT_EQ(data["reason"], "no_content");
  EXPECT_TRUE(data["name"].is_null());
  EXPECT_TRUE(data["duration_s"].is_null());
  EXPECT_TRUE(data["zone_count"].is_null());
  EXPECT_FALSE(lastPlayingAnnouncement);
  advanceSeconds(60);
  EXPECT_EQ(nowPlaying().size(), 3u);

  // The same campaign as before the gap is announced again.
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20")});
  advanceSeconds(30);
  EXPECT_EQ(state, lv::MqttState::campaignScreen);
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Campaign A (A)"}));
  EXPECT_NE(lvtest::debugLogText().find("campaign eligible again -> leaving noContent for campaignScreen"),
            std::string::npos);
}

TEST_F(CampaignRotationTest, NoCampaignsStopsTheChain) {
  campaignIndex = 3;
  rotation.step();
  EXPECT_EQ(state, lv::MqttState::noContent);
  EXPECT_EQ(campaignIndex, 0);
  EXPECT_FALSE(campaignTimer);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(published.empty());
}

TEST_F(CampaignRotationTest, OtherStatesAreLeftAlone) {
  state = lv::MqttState::downloading;
  campaigns = campaignList({campaignJson("A", alwaysPlay())});
  rotation.step();
  EXPECT_EQ(state, lv::MqttState::downloading);
}

TEST_F(CampaignRotationTest, EligibilityBySchedule) {
  lv::ordered_json passing = ordered_json::array({{{"type", "player_os"}, {"operator", "is"}, {"values", {"linux"}}}});
  lv::ordered_json failing = ordered_json::array({{{"type", "player_os"}, {"operator", "is"}, {"values", {"android"}}}});
  auto lastMonthPassing = periodSchedule("00:00", "23:59", "2026-12-01", "2026-12-31");
  lastMonthPassing["restrictions"] = passing;
  auto currentFailing = periodSchedule("00:00", "23:59");
  currentFailing["restrictions"] = failing;
  auto lastMonthFailing = periodSchedule("00:00", "23:59", "2026-12-01", "2026-12-31");
  lastMonthFailing["restrictions"] = failing;
  auto noDays = periodSchedule("00:00", "23:59");
  noDays["period"].erase("days");
  auto badDate = periodSchedule("00:00", "23:59", "first of January");
  auto badTime = periodSchedule("nine", "23:59");
  auto zeroDuration = campaignJson("Z", alwaysPlay(), "0");

  campaigns = campaignList({campaignJson("none", nullptr), campaignJson("empty", ordered_json::object()),
                            campaignJson("a", lastMonthPassing, "30"), campaignJson("b", currentFailing, "30"),
                            campaignJson("c", lastMonthFailing), campaignJson("d", noDays), campaignJson("e", badDate),
                            campaignJson("f", badTime), zeroDuration});
  EXPECT_EQ(rotation.scheduledDurationAt(0), 15);  // no schedule: 15 s
  EXPECT_EQ(rotation.scheduledDurationAt(1), 0);   // empty schedule: never
  EXPECT_EQ(rotation.scheduledDurationAt(2), 30);  // passing restrictions win over an old period
  EXPECT_EQ(rotation.scheduledDurationAt(3), 30);  // failing restrictions leave it to the period
  EXPECT_EQ(rotation.scheduledDurationAt(4), 0);
  EXPECT_EQ(rotation.scheduledDurationAt(5), 0);
  EXPECT_EQ(rotation.scheduledDurationAt(6), 0);
  EXPECT_EQ(rotation.scheduledDurationAt(7), 0);
  EXPECT_EQ(rotation.scheduledDurationAt(8), 15);  // a play time below 1 s
  EXPECT_EQ(rotation.scheduledDurationAt(9), 0);   // out of range
  EXPECT_NE(lvtest::debugLogText().find("_durationForCampaignAt(2) -> 30 (alwaysPlay=false restrictions=1 hasPeriod=true)"),
            std::string::npos);
}

TEST_F(CampaignRotationTest, TimeWindowIsMinuteGranular) {
  campaigns = campaignList({campaignJson("W", periodSchedule("09:00", "17:00"), "40")});
  struct Case {
    int h, m, s, expected;
  };
  for (const Case& c : {Case{9, 0, 0, 0}, Case{9, 0, 30, 0}, Case{9, 0, 59, 0}, Case{9, 1, 0, 40}, Case{12, 0, 0, 40},
                        Case{17, 0, 0, 40}, Case{17, 0, 59, 40}, Case{17, 1, 0, 0}}) {
    setLocal(2027, 1, 15, c.h, c.m, c.s);
    EXPECT_EQ(rotation.scheduledDurationAt(0), c.expected) << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(CampaignRotationTest, OvernightWindowHoldsOvernight) {
  campaigns = campaignList({campaignJson("N", periodSchedule("22:00", "06:00"), "40"),
                            campaignJson("S", periodSchedule("08:00", "08:00"), "40")});
  struct Case {
    int h, m, expected;
  };
  for (const Case& c : {Case{22, 0, 0}, Case{22, 1, 40}, Case{23, 30, 40}, Case{0, 0, 40}, Case{5, 0, 40}, Case{6, 0, 40},
                        Case{6, 1, 0}, Case{12, 0, 0}}) {
    setLocal(2027, 1, 15, c.h, c.m);
    EXPECT_EQ(rotation.scheduledDurationAt(0), c.expected) << c.h << ":" << c.m;
    EXPECT_EQ(rotation.scheduledDurationAt(1), 0);  // equal ends never hold
  }
}

TEST_F(CampaignRotationTest, EndDateCountsWhole) {
  campaigns = campaignList({campaignJson("M", periodSchedule("00:00", "23:59", "2027-03-01", "2027-03-31"), "40")});
  struct Case {
    int month, day, h, m, s, expected;
  };
  for (const Case& c : {Case{2, 28, 12, 0, 0, 0}, Case{3, 1, 0, 0, 0, 0}, Case{3, 1, 0, 1, 0, 40},
                        Case{3, 31, 12, 0, 0, 40}, Case{3, 31, 23, 59, 59, 40}, Case{4, 1, 0, 1, 0, 0}}) {
    setLocal(2027, c.month, c.day, c.h, c.m, c.s);
    EXPECT_EQ(rotation.scheduledDurationAt(0), c.expected) << c.month << "-" << c.day << " " << c.h << ":" << c.m;
  }
}

TEST_F(CampaignRotationTest, WeekdayFlagsDecide) {
  auto schedule = periodSchedule("00:00", "23:59");
  schedule["period"]["days"]["friday"] = false;
  campaigns = campaignList({campaignJson("F", schedule, "40")});
  EXPECT_EQ(rotation.scheduledDurationAt(0), 0);  // Friday 15 January
  setLocal(2027, 1, 16, 10, 0);
  EXPECT_EQ(rotation.scheduledDurationAt(0), 40);
}

TEST_F(CampaignRotationTest, OutOfScheduleCampaignOnScreenStepsAtOnce) {
  campaigns = campaignList({campaignJson("E", ordered_json::object()), campaignJson("A", alwaysPlay(), "20")});
  testing::internal::CaptureStdout();
  rotation.startTimer();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Campaign not in schedule, skipping timer setup.\n"), std::string::npos);
  EXPECT_NE(out.find("[Campaign] Rotating to index 1 of 2 (Campaign A, composition=false)\n"), std::string::npos);
  EXPECT_EQ(reportTrail(), (std::vector<std::string>{"\"A\"/scheduled/20"}));
}

TEST_F(CampaignRotationTest, ReportsWaitForTheConnectionAndAPlayerCode) {
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20")});
  connected = false;
  rotation.step();
  EXPECT_TRUE(published.empty());
  ASSERT_TRUE(lastNowPlaying);  // kept for "request_now_playing"
  EXPECT_EQ(announcements().size(), 1u);

  connected = true;
  lv::PlayingReports reports(context);
  const auto kept = *lastNowPlaying;
  advanceSeconds(5);
  reports.publishNowPlaying(kept, false);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].payload, lv::json::parse(kept.dump()));  // resent unchanged, "sent_at" included

  reports.reannouncePlaying();
  ASSERT_EQ(announcements().size(), 2u);
  EXPECT_EQ(announcements()[1], "Playing campaign: Campaign A (A)");

  playerCode.clear();
  reports.publishNowPlaying(kept);
  reports.reannouncePlaying();
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(announcements().size(), 2u);
}
