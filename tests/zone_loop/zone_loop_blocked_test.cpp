// Items blocked by their restrictions: immediate moves, then an 8-second re-test.
#include "zone_loop_fixture.hpp"

namespace zltest {
namespace {

TEST_F(ZoneLoopTest, ThreeBlockedItemsMoveTwiceThenRetestTheLastOneEveryEightSeconds) {
  blocked = {"a", "b", "c"};
  auto& l = start({gatedItem("a"), gatedItem("b"), gatedItem("c")});
  time.clock().runDue();
  EXPECT_EQ(gateLog, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(l.mediaIndex, 2);
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);

  // Nothing happens before the 8 seconds are over; then the last item tried is tested again.
  gateLog.clear();
  advance(7999ms);
  EXPECT_TRUE(gateLog.empty());
  advance(1ms);
  EXPECT_EQ(gateLog, (std::vector<std::string>{"c", "a", "b"}));
  advance(8s);
  EXPECT_EQ(gateLog, (std::vector<std::string>{"c", "a", "b", "b", "c", "a"}));
  EXPECT_TRUE(plays.empty());
  EXPECT_TRUE(adReports.empty());
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);

  // The first item that passes is shown at full opacity; its play counts the blocked time.
  blocked = {"b", "c"};
  gateLog.clear();
  advance(8s);
  EXPECT_EQ(gateLog, (std::vector<std::string>{"a"}));
  EXPECT_EQ(l.mediaIndex, 0);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
  EXPECT_EQ(l.skips, 0);
  advance(15s);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].startMs, 0);
  EXPECT_EQ(plays[0].endMs, 24000 + 15000);
}

TEST_F(ZoneLoopTest, SingleBlockedItemIsRetestedEveryEightSeconds) {
  blocked = {"a"};
  start({gatedItem("a")});
  time.clock().runDue();
  advance(24s);
  EXPECT_EQ(gateLog, (std::vector<std::string>{"a", "a", "a", "a"}));
}

TEST_F(ZoneLoopTest, CampaignRestrictionsThatStartFailingStopTheZoneWithinEightSeconds) {
  lv::CampaignSchedule schedule;
  schedule.always_play = false;
  schedule.restrictions = lv::RestrictionList{lv::Restriction{.type = "gate", .values = std::vector<std::string>{"camp"}}};
  auto& l = start({item("a", {{"settings", {{"duration", 30}}}})}, schedule);
  advance(8s);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
  blocked = {"camp"};
  advance(8s);
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);
  EXPECT_FALSE(l.durationTimer);
  advance(60s);  // nothing in the loop starts the item again
  EXPECT_TRUE(plays.empty());
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);

  // On demand, failing restrictions do not stop it.
  env->isOnDemandNow = [](const std::string& id) { return id == "c1"; };
  auto& again = start({item("a", {{"settings", {{"duration", 30}}}})}, schedule);
  advance(16s);
  EXPECT_DOUBLE_EQ(again.opacity, 1.0);
}

TEST_F(ZoneLoopTest, ChecksDoNothingWhileThePlayerModelIsUnknown) {
  env->checkRestrictions = nullptr;
  lv::CampaignSchedule schedule;
  schedule.restrictions = lv::RestrictionList{lv::Restriction{.type = "gate", .values = std::vector<std::string>{"x"}}};
  auto& l = start({item("a", {{"settings", {{"duration", 30}}}})}, schedule);
  advance(16s);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
}

}  // namespace
}  // namespace zltest
