// Advertising items: frequency gate, flight window, advertising runs and their reports.
#include "zone_loop_fixture.hpp"

namespace zltest {
namespace {

TEST_F(ZoneLoopTest, FlightWindowBlockSendsOneFailureReportPerBlockedStretch) {
  bool inFlight = false;
  env->evaluateAdSlotSchedule = [&](const lv::MediaItem&) {
    return inFlight ? AdFlightCheck{} : AdFlightCheck{false, "outside_time_range"};
  };
  auto& l = start({adItem("ad1", "https://cdn.example/ad.mp4", 6)});
  advance(80s);  // re-tested every 8 seconds
  ASSERT_EQ(adReports.size(), 1u);
  EXPECT_EQ(adReports[0].status, "failed");
  EXPECT_EQ(adReports[0].error, "restrictions_failed");
  EXPECT_TRUE(plays.empty());
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);

  // Once it passes, it plays as its run: completed once, after its own duration.
  inFlight = true;
  advance(8s);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
  EXPECT_TRUE(l.adRunKey.has_value());
  advance(6s);
  ASSERT_EQ(adReports.size(), 2u);
  EXPECT_EQ(adReports[1].status, "completed");
  EXPECT_EQ(plays.size(), 1u);

  // A new blocked stretch reports once again.
  inFlight = false;
  advance(500ms + 40s);
  ASSERT_EQ(adReports.size(), 3u);
  EXPECT_EQ(adReports[2].status, "failed");
}

// The 8-second check works out once whether the zone holds advertising, and again for the items
// of an update: a zone that held none and now plays an advertising item stops it at the first
// check that finds it outside its flight window, in the middle of its run.
TEST_F(ZoneLoopTest, AZoneUpdatedToHoldAdvertisingIsCheckedForItsFlightWindow) {
  bool inFlight = true;
  env->evaluateAdSlotSchedule = [&](const lv::MediaItem&) {
    return inFlight ? AdFlightCheck{} : AdFlightCheck{false, "outside_time_range"};
  };
  auto& l = start({item("img", {{"settings", {{"duration", 5}}}})});
  advance(20s);  // checks that find no advertising
  l.didUpdateWidget(widgetFor({adItem("ad1", "https://cdn.example/ad.mp4", 60)}));
  advance(1s);
  ASSERT_DOUBLE_EQ(l.opacity, 1.0);
  ASSERT_TRUE(l.adRunKey.has_value());

  inFlight = false;
  advance(8s);
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);
  ASSERT_EQ(adReports.size(), 1u);
  EXPECT_EQ(adReports[0].error, "restrictions_failed");
}

TEST_F(ZoneLoopTest, FrequencyBlockSkipsWithoutAnyReport) {
  std::vector<std::string> asked;
  env->adBlockReason = [&](const std::string& slot, const std::vector<ordered_json>&, WallTime) {
    asked.push_back(slot);
    return std::optional<std::string>("hourly_cap");
  };
  auto& l = start({adItem("ad1", "https://cdn.example/ad.mp4")});
  advance(16s);
  EXPECT_EQ(asked, (std::vector<std::string>{"slot-ad1", "slot-ad1", "slot-ad1"}));
  EXPECT_TRUE(adReports.empty());
  EXPECT_TRUE(plays.empty());
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);
}

TEST_F(ZoneLoopTest, SingleAdZoneReportsCompletionOncePerRunButEveryPlay) {
  std::vector<std::string> starts;
  env->adRecordStart = [&](const std::string& slot, WallTime) { starts.push_back(slot); };
  start({adItem("ad1", "https://cdn.example/ad.mp4", 5)});
  advance(3 * 5500ms - 1ms);
  EXPECT_EQ(plays.size(), 3u);
  EXPECT_EQ(starts.size(), 3u);
  ASSERT_EQ(adReports.size(), 1u);
  EXPECT_EQ(adReports[0].status, "completed");
}

// A start counts toward the slot's caps once its creative shows, dated when it passed its gates;
// a showing cut before that (the zone reset by an update) costs nothing.
TEST_F(ZoneLoopTest, AnAdvertisingStartIsChargedOnceItsCreativeShowsAndNotWhenCutBefore) {
  std::vector<long long> charged;  // ms since the start
  env->adRecordStart = [&](const std::string&, WallTime at) {
    charged.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - t0).count());
  };
  elementSays = false;
  auto& l = start({adItem("ad1", "https://cdn.example/ad.png", 5), item("img", {{"settings", {{"duration", 5}}}})});
  advance(1500ms);
  EXPECT_TRUE(charged.empty()) << "charged before its creative showed";
  l.contentShown(true);
  EXPECT_EQ(charged, (std::vector<long long>{0}));
  l.contentShown(true);
  EXPECT_EQ(charged.size(), 1u);

  // Its next start is cut by an update before the creative shows.
  advance(3500ms + 500ms + 5000ms + 500ms);
  ASSERT_EQ(l.mediaIndex, 0);
  l.didUpdateWidget(widgetFor({item("other")}));
  l.contentShown(true);  // the new item's picture
  EXPECT_EQ(charged, (std::vector<long long>{0}));
}

TEST_F(ZoneLoopTest, AnAdvertisingCreativeThatNeverShowedIsReportedFailedOncePerRunAndIsNoPlay) {
  int charged = 0;
  env->adRecordStart = [&](const std::string&, WallTime) { ++charged; };
  elementSays = false;
  start({adItem("ad1", "https://cdn.example/missing.png", 5)});
  advance(3 * 5500ms - 100ms);  // three showings
  ASSERT_EQ(adReports.size(), 1u);
  EXPECT_EQ(adReports[0].status, "failed");
  EXPECT_EQ(adReports[0].error, "creative_not_shown");
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(charged, 0);

  // Once the creative shows, the run completes as any other.
  elementSays = true;
  advance(5500ms);
  ASSERT_EQ(adReports.size(), 2u);
  EXPECT_EQ(adReports[1].status, "completed");
  EXPECT_EQ(plays.size(), 1u);
  EXPECT_EQ(charged, 1);
}

TEST_F(ZoneLoopTest, AdAlternatingWithAnImageReportsEveryRun) {
  start({adItem("ad1", "https://cdn.example/ad.mp4", 5), item("img", {{"settings", {{"duration", 5}}}})});
  advance(4 * 5500ms);
  int completed = 0;
  for (const auto& r : adReports) completed += r.status == "completed";
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(plays.size(), 4u);
}

TEST_F(ZoneLoopTest, AdWithoutCreativeIsSkippedAndWaits) {
  auto& l = start({adItem("ad1", "")});
  EXPECT_FALSE(l.durationTimer);
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);  // passed its gates; nothing to show yet
  EXPECT_TRUE(l.skipTimer && l.skipTimer->active());
  EXPECT_TRUE(adReports.empty());
}

TEST_F(ZoneLoopTest, ZoneNumberOfAdvertisingRequests) {
  for (auto [zone, number] : std::vector<std::pair<std::string, int>>{{"3", 3}, {"3.2", 2}, {"trigger-1", 0}, {"4.x", 0}}) {
    auto w = widgetFor({});
    w.zoneId = zone;
    VideoPlaylistWidgetState s(w, env);
    EXPECT_EQ(s._parseZoneId(), number) << zone;
  }
}

}  // namespace
}  // namespace zltest
