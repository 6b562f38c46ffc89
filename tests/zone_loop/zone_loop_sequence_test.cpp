// The normal road of a zone: play, end, fade out, 500 ms, next, fade in.
#include "zone_loop_fixture.hpp"

namespace zltest {
namespace {

using Events = std::vector<std::string>;

TEST_F(ZoneLoopTest, EndOfAnItemRunsInOrder) {
  auto& l = start({item("a", {{"settings", {{"duration", 10}}}}), item("b", {{"settings", {{"duration", 4}}}})});
  EXPECT_EQ(takeEvents(), Events({"redraw 0 1"}));
  advance(9999ms);
  EXPECT_TRUE(takeEvents().empty());

  // Duration over: trigger boundary, proof of play, fade out; 500 ms later the next item.
  advance(1ms);
  EXPECT_EQ(takeEvents(), Events({"boundary", "play a", "redraw 0 0"}));
  advance(499ms);
  EXPECT_TRUE(takeEvents().empty());
  advance(1ms);
  EXPECT_EQ(takeEvents(), Events({"redraw 1 1"}));
  EXPECT_EQ(l.mediaIndex, 1);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);

  // The next play starts at the previous boundary, so the fade counts toward it; the loop wraps.
  advance(4000ms);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].startMs, 0);
  EXPECT_EQ(plays[0].endMs, 10000);
  EXPECT_EQ(plays[1].contentId, "b");
  EXPECT_EQ(plays[1].startMs, 10000);
  EXPECT_EQ(plays[1].endMs, 14500);
  advance(500ms);
  EXPECT_EQ(l.mediaIndex, 0);
}

TEST_F(ZoneLoopTest, DurationsBelowOneSecondOrMissingPlayFifteen) {
  for (const ordered_json& settings :
       {ordered_json{{"duration", 0}}, ordered_json{{"duration", -5}}, ordered_json::object()}) {
    SCOPED_TRACE(settings.dump());
    plays.clear();
    t0 = time.clock().now();
    start({item("a", {{"settings", settings}})});
    advance(14999ms);
    EXPECT_TRUE(plays.empty());
    advance(1ms);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].endMs, 15000);
    loop.reset();
  }
}

TEST_F(ZoneLoopTest, OneItemZoneRestartsAfterEveryDurationAndReportsEachPlay) {
  auto& l = start({item("a", {{"settings", {{"duration", 5}}}})});
  advance(5000ms + 500ms + 5000ms + 500ms + 5000ms);
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_EQ(plays[1].startMs, 5000);
  EXPECT_EQ(plays[1].endMs, 10500);
  EXPECT_EQ(l.mediaIndex, 0);
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);  // fading out again
}

TEST_F(ZoneLoopTest, BlockedMiddleItemIsSkippedAtOnceWithoutReport) {
  blocked = {"b"};
  auto& l = start({item("a", {{"settings", {{"duration", 5}}}}), gatedItem("b"), item("c", {{"settings", {{"duration", 5}}}})});
  advance(5000ms);
  takeEvents();
  advance(500ms);  // b is evaluated and blocked (faded out), the zero-delay move tries c
  EXPECT_EQ(l.mediaIndex, 2);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
  EXPECT_EQ(takeEvents(), Events({"redraw 1 0", "redraw 2 1"}));
  advance(5000ms);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1].contentId, "c");
  EXPECT_EQ(plays[1].startMs, 5000);  // the skipped item's time counts toward c
}

TEST_F(ZoneLoopTest, ItemWithoutMediaUrlEndsAtOnceAndIsNoPlay) {
  auto& l = start({item("a", {{"mediaType", "unknown"}, {"mediaUrl", ""}}), item("b")});
  EXPECT_TRUE(plays.empty()) << "nothing was shown";
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);
  EXPECT_FALSE(l.durationTimer);
  advance(500ms);
  EXPECT_EQ(l.mediaIndex, 1);
}

TEST_F(ZoneLoopTest, ZoneWithoutItemsRunsOnlyItsCheck) {
  auto& l = start({});
  EXPECT_FALSE(l.durationTimer);
  EXPECT_FALSE(l.skipTimer);
  EXPECT_EQ(time.clock().pendingTimers(), 1u);  // the 8-second check
  advance(60s);
  EXPECT_TRUE(plays.empty());
}

TEST_F(ZoneLoopTest, TriggerContentSendsNoBoundary) {
  start({item("a", {{"settings", {{"duration", 2}}}})}, std::nullopt, "trigger:t1");
  advance(2s);
  EXPECT_EQ(takeEvents(), Events({"redraw 0 1", "play a", "redraw 0 0"}));
}

// Signed media addresses carry their signature in the query: the console shows the address
// without it.
TEST_F(ZoneLoopTest, TheConsoleShowsTheNextAddressWithoutItsQuery) {
  const std::string signedQuery = "?X-Amz-Signature=SECRETSIG&X-Amz-Credential=SECRETCRED#part";
  testing::internal::CaptureStdout();
  start({item("a", {{"mediaUrl", "https://cdn.example/a.png" + signedQuery}, {"settings", {{"duration", 5}}}}),
         item("b", {{"mediaUrl", "https://cdn.example/b.png" + signedQuery}, {"settings", {{"duration", 5}}}})});
  advance(5s + 500ms);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[LOG] Next media URL: https://cdn.example/b.png\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
}

}  // namespace
}  // namespace zltest
