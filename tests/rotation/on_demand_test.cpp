// On-demand play: forced campaigns by play count or for the rest of the day, queued or at once.
#include "rotation_fixture.hpp"
#include "services/now_playing.hpp"

using lv::json;
using lv::ordered_json;
using lvtest::alwaysPlay;
using lvtest::campaignJson;
using lvtest::campaignList;

namespace {

using Trail = std::vector<std::string>;

json playCommand(const json& repeat, const json& mode = nullptr, const std::string& id = "X") {
  json data = {{"campaign_id", id}};
  if (!repeat.is_null()) data["repeat"] = repeat;
  if (!mode.is_null()) data["mode"] = mode;
  return {{"action", "play_on_demand"}, {"data", data}};
}

class OnDemandTest : public lvtest::RotationTest {
 protected:
  void SetUp() override {
    setLocal(2027, 1, 15, 10, 0);
    // A (20 s), X (30 s), C (10 s): the rotation is on A.
    campaigns = campaignList({campaignJson("A", alwaysPlay(), "20"), campaignJson("X", alwaysPlay(), "30"),
                              campaignJson("C", alwaysPlay(), "10")});
    rotation.startTimer();
  }
};

}  // namespace

TEST_F(OnDemandTest, RepeatTwoPlaysTwiceThenTheRotationGoesOn) {
  advanceSeconds(5);
  rotation.playOnDemand(playCommand(2, "play"));
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30"}));
  advanceSeconds(30);
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30", "\"X\"/on_demand/30"}));
  advanceSeconds(30);
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30", "\"X\"/on_demand/30", "\"C\"/scheduled/10"}));
  EXPECT_FALSE(onDemand.campaignId);
  const std::string log = lvtest::debugLogText();
  EXPECT_NE(log.find("on-demand X started (repeat 2, mode play)"), std::string::npos);
  EXPECT_NE(log.find("on-demand finished; back to the normal rotation"), std::string::npos);
}

TEST_F(OnDemandTest, RepeatZeroPlaysForTheRestOfTheDay) {
  setLocal(2027, 1, 15, 23, 59, 0);
  rotation.playOnDemand(playCommand(0));
  ASSERT_TRUE(onDemand.until);
  EXPECT_EQ(*onDemand.until, lv::localTime(2027, 1, 16));
  advanceSeconds(30);  // 23:59:30
  advanceSeconds(30);  // midnight: the play has ended
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30", "\"X\"/on_demand/30", "\"C\"/scheduled/10"}));
}

TEST_F(OnDemandTest, NegativeRepeatAlsoLastsTheDay) {
  rotation.playOnDemand(playCommand(-3));
  EXPECT_FALSE(onDemand.remaining);
  EXPECT_TRUE(onDemand.until);
}

TEST_F(OnDemandTest, UnreadableRepeatPlaysOnce) {
  for (const json& repeat : {json("abc"), json(nullptr), json(2.5)}) {
    onDemand.stop();
    published.clear();
    rotation.playOnDemand(playCommand(repeat));
    advanceSeconds(30);
    EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30", "\"C\"/scheduled/10"})) << repeat.dump();
    advanceSeconds(10);
  }
}

TEST_F(OnDemandTest, QueueModeLetsTheCurrentCampaignFinish) {
  advanceSeconds(5);
  rotation.playOnDemand(playCommand(1, "queue"));
  EXPECT_EQ(onDemand.mode, "queue");
  EXPECT_TRUE(nowPlaying().empty());
  advanceSeconds(14);
  EXPECT_TRUE(nowPlaying().empty());
  advanceSeconds(1);  // A's 20 s are over
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30"}));
}

TEST_F(OnDemandTest, UnknownModeActsAsPlay) {
  rotation.playOnDemand(playCommand(1, "later"));
  EXPECT_EQ(onDemand.mode, "play");
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30"}));
}

TEST_F(OnDemandTest, OnDemandOnlyCampaignPlaysOnlyOnDemandAndOutOfScheduleForFifteenSeconds) {
  auto only = campaignJson("D", ordered_json::object(), "30");  // an empty schedule is never eligible
  only["play_mode"] = "on_demand";
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20"), only});
  advanceSeconds(40);
  EXPECT_EQ(reportTrail(), (Trail{"\"A\"/scheduled/20", "\"A\"/scheduled/20"}));
  rotation.playOnDemand(playCommand(1, "play", "D"));
  EXPECT_EQ(reportTrail().back(), "\"D\"/on_demand/15");
}

TEST_F(OnDemandTest, StopWithoutAPlayDoesNothing) {
  advanceSeconds(5);
  rotation.stopOnDemand();
  EXPECT_TRUE(published.empty());
  advanceSeconds(15);
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/scheduled/30"}));  // the pending step kept its time
}

TEST_F(OnDemandTest, StopWithAPlayStepsAtOnceToTheCampaignAfterIt) {
  rotation.playOnDemand(playCommand(0));
  advanceSeconds(5);
  rotation.stopOnDemand();
  EXPECT_FALSE(onDemand.campaignId);
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30", "\"C\"/scheduled/10"}));
  EXPECT_NE(lvtest::debugLogText().find("on-demand X stopped by the CMS"), std::string::npos);
}

TEST_F(OnDemandTest, RefusedWhileAKioskCampaignShows) {
  kioskShowing = true;
  rotation.playOnDemand(playCommand(2));
  EXPECT_EQ(warnings(), (std::vector<std::string>{"On-demand X not played: a kiosk campaign is showing on this screen"}));
  EXPECT_FALSE(onDemand.campaignId);
  EXPECT_TRUE(nowPlaying().empty());
  EXPECT_EQ(published[0].raw, "{\"action\":\"player_logs\",\"log\":\"On-demand X not played: a kiosk campaign is showing "
                              "on this screen\",\"type\":\"warning\",\"date_time\":\"" +
                                  lv::isoLocal(lv::Clock::instance().now()) + "\"}");
}

TEST_F(OnDemandTest, CampaignsNotInTheListAreRefused) {
  rotation.playOnDemand(playCommand(2, nullptr, "missing"));
  rotation.playOnDemand(json{{"action", "play_on_demand"}});  // parameters beside "data" are read too; no id
  EXPECT_EQ(warnings(), (std::vector<std::string>{"On-demand missing skipped: not published to this player",
                                                  "On-demand null skipped: not published to this player"}));
  EXPECT_FALSE(onDemand.campaignId);
}

TEST_F(OnDemandTest, ParametersMayComeWithoutData) {
  rotation.playOnDemand(json{{"action", "play_on_demand"}, {"campaign_id", "X"}, {"repeat", "2"}});
  EXPECT_EQ(onDemand.remaining, 1);
  EXPECT_EQ(reportTrail(), (Trail{"\"X\"/on_demand/30"}));
}

TEST_F(OnDemandTest, CountedPlayOfARemovedCampaignEndsInsteadOfBlanking) {
  rotation.playOnDemand(playCommand(3, "queue"));
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20"), campaignJson("C", alwaysPlay(), "10")});
  advanceSeconds(20);
  EXPECT_FALSE(onDemand.campaignId);
  EXPECT_EQ(state, lv::MqttState::campaignScreen);
  EXPECT_EQ(reportTrail(), (Trail{"\"C\"/scheduled/10"}));
  EXPECT_NE(lvtest::debugLogText().find("on-demand X ended: the campaign is no longer published to this player"),
            std::string::npos);
}

TEST_F(OnDemandTest, DayPlayOfARemovedCampaignShowsNoContentUntilItEnds) {
  rotation.playOnDemand(playCommand(0, "queue"));
  campaigns = campaignList({campaignJson("A", alwaysPlay(), "20")});
  advanceSeconds(20);
  EXPECT_EQ(state, lv::MqttState::noContent);
  advanceSeconds(30);
  EXPECT_EQ(reportTrail(), (Trail{"\"no_content\"/no_content/null", "\"no_content\"/no_content/null"}));
  rotation.stopOnDemand();
  EXPECT_EQ(reportTrail().back(), "\"A\"/scheduled/20");
  EXPECT_EQ(state, lv::MqttState::campaignScreen);
}

TEST(OnDemandState, StartCountAndExpire) {
  lvtest::TzGuard tz{lvtest::kBerlinRule};
  const lv::WallTime now = lv::localTime(2027, 1, 15, 10, 0);
  lv::OnDemandState s;
  EXPECT_FALSE(s.start(std::string("  "), 2, "play", now));
  EXPECT_FALSE(s.start(std::nullopt, 2, "play", now));
  EXPECT_FALSE(s.campaignId);
  EXPECT_TRUE(s.allows(std::string("A"), false));
  EXPECT_FALSE(s.allows(std::string("A"), true));

  ASSERT_TRUE(s.start(std::string(" X "), 1, "playqueue", now));
  EXPECT_EQ(s.campaignId, "X");
  EXPECT_EQ(s.mode, "playqueue");
  EXPECT_TRUE(s.isFor(std::string("X")));
  EXPECT_FALSE(s.allows(std::string("A"), false));
  EXPECT_TRUE(s.allows(std::string("X"), true));
  EXPECT_FALSE(s.expireIfDone(now));
  s.countPlay();
  s.countPlay();
  EXPECT_EQ(s.remaining, 0);
  EXPECT_TRUE(s.expireIfDone(now));
  EXPECT_FALSE(s.campaignId);
  EXPECT_EQ(s.mode, "play");

  ASSERT_TRUE(s.start(std::string("X"), 0, "queue", now));
  EXPECT_FALSE(s.expireIfDone(lv::localTime(2027, 1, 15, 23, 59, 59)));
  EXPECT_TRUE(s.expireIfDone(lv::localTime(2027, 1, 16)));
}

TEST(NowPlaying, KeyForInteractivityCampaigns) {
  EXPECT_EQ(lv::NowPlaying::keyFor("42", std::string("create_interactivity")), "interactivity_42");
  EXPECT_EQ(lv::NowPlaying::keyFor("interactivity_42", std::string("create_interactivity")), "interactivity_42");
  EXPECT_EQ(lv::NowPlaying::keyFor("42", std::string("campaign")), "42");
  EXPECT_EQ(lv::NowPlaying::keyFor("42", std::nullopt), "42");
}
