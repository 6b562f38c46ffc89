// Updates from the screen above, page stop requests and disposal.
#include <map>

#include "zone_loop_fixture.hpp"

namespace zltest {
namespace {

TEST_F(ZoneLoopTest, EqualItemsKeepTheLoopRunning) {
  auto& l = start({item("a", {{"settings", {{"duration", 10}}}}), item("b")});
  l.builderCache["k"] = [] { return static_cast<GtkWidget*>(nullptr); };
  advance(6s);
  // Rebuilt items: other objects with the same content.
  l.didUpdateWidget(widgetFor({item("a", {{"settings", {{"duration", 10}}}}), item("b")}));
  EXPECT_EQ(l.builderCache.count("k"), 1u);
  advance(4s);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].endMs, 10000);
}

TEST_F(ZoneLoopTest, ChangedItemsResetToTheFirstWithAnEmptyCache) {
  auto& l = start({item("a", {{"settings", {{"duration", 5}}}}), item("b", {{"settings", {{"duration", 5}}}})});
  advance(5500ms);
  ASSERT_EQ(l.mediaIndex, 1);
  l.builderCache["k"] = [] { return static_cast<GtkWidget*>(nullptr); };
  l.didUpdateWidget(widgetFor({item("a", {{"settings", {{"duration", 5}}}}), item("c", {{"settings", {{"duration", 7}}}})}));
  EXPECT_EQ(l.mediaIndex, 0);
  EXPECT_TRUE(l.builderCache.empty());
  EXPECT_DOUBLE_EQ(l.opacity, 1.0);
  advance(5s);  // "a" starts from its beginning
  EXPECT_EQ(plays.size(), 2u);

  // Another campaign id or zone id resets too.
  advance(500ms);
  ASSERT_EQ(l.mediaIndex, 1);
  l.didUpdateWidget(widgetFor({item("a", {{"settings", {{"duration", 5}}}}), item("c", {{"settings", {{"duration", 7}}}})},
                              std::nullopt, "c2"));
  EXPECT_EQ(l.mediaIndex, 0);
}

TEST_F(ZoneLoopTest, NewCreativeUrlForEqualItemsRestartsTheSameIndex) {
  // The advertising accessor reads each item's creative where the CMS delivers it; here two
  // item objects with equal content carry different creatives.
  std::map<const lv::MediaItem*, std::string> creatives;
  env->adCreativeUrl = [&](const lv::MediaItem& m) { return creatives[&m]; };
  env->adPlaybackMedia = [&](const MediaItemPtr& m) {
    auto copy = std::make_shared<lv::MediaItem>(*m);
    copy->id = m->id.value_or("ad") + "_creative";
    copy->mediaType = "video/mp4";
    copy->mediaUrl = creatives[m.get()];
    return copy;
  };
  MediaItemPtr img = item("img", {{"settings", {{"duration", 5}}}});
  MediaItemPtr adA = adItem("ad1", "", 6);
  creatives[adA.get()] = "https://cdn.example/a.mp4";
  auto& l = start({img, adA});
  advance(5500ms + 2s);
  ASSERT_EQ(l.mediaIndex, 1);
  ASSERT_EQ(l.adRunKey, std::optional<std::string>("ad1|https://cdn.example/a.mp4"));

  MediaItemPtr adB = adItem("ad1", "", 6);
  creatives[adB.get()] = "https://cdn.example/b.mp4";
  l.didUpdateWidget(widgetFor({img, adB}));
  EXPECT_EQ(l.mediaIndex, 1);
  EXPECT_EQ(l.adRunKey, std::optional<std::string>("ad1|https://cdn.example/b.mp4"));
  advance(5999ms);  // the run starts again with its full duration
  EXPECT_TRUE(adReports.empty());
  advance(1ms);
  ASSERT_EQ(adReports.size(), 1u);
  EXPECT_EQ(adReports[0].status, "completed");

  // The same creative again changes nothing; an empty one neither.
  advance(500ms + 5s + 500ms + 1s);
  ASSERT_EQ(l.mediaIndex, 1);
  MediaItemPtr adEmpty = adItem("ad1", "", 6);
  l.didUpdateWidget(widgetFor({img, adEmpty}));
  EXPECT_EQ(l.adRunKey, std::optional<std::string>("ad1|https://cdn.example/b.mp4"));
}

TEST_F(ZoneLoopTest, PageStopRequestEndsTheItemAfterItsDelay) {
  auto& l = start({item("a", {{"settings", {{"duration", 30}}}}), item("b")});
  auto stop = l.appStopCallback();
  stop(4000, false);
  advance(1s);
  stop(2500, true);  // replaces the earlier request
  advance(2499ms);
  EXPECT_TRUE(plays.empty());
  advance(1ms);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].endMs, 3500);
  EXPECT_DOUBLE_EQ(l.opacity, 0.0);
  advance(500ms);
  EXPECT_EQ(l.mediaIndex, 1);
  advance(10s);  // the replaced request is gone too
  EXPECT_EQ(plays.size(), 1u);

  // A request of 0 ends the item on the next turn of the loop; a passing item cancels a request.
  stop(0, false);
  EXPECT_EQ(plays.size(), 1u);
  time.clock().runDue();
  EXPECT_EQ(plays.size(), 2u);
}

TEST_F(ZoneLoopTest, DisposalCancelsEveryPendingCallback) {
  blocked = {"b"};
  auto& l = start({item("a", {{"settings", {{"duration", 5}}}}), gatedItem("b")});
  auto stop = l.appStopCallback();
  auto failed = l.mediaEndCallback();
  advance(5s);     // fading out: the 500 ms delay is pending
  stop(1000, false);  // and a page stop request
  ASSERT_GE(time.clock().pendingTimers(), 3u);
  takeEvents();
  l.dispose();
  EXPECT_EQ(time.clock().pendingTimers(), 0u);
  stop(0, false);
  failed();
  l.didUpdateWidget(widgetFor({item("z")}));
  advance(60s);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(plays.size(), 1u);

  // Callbacks that outlive the loop object do nothing either.
  loop.reset();
  stop(0, false);
  failed();
  advance(1s);
}

}  // namespace
}  // namespace zltest
