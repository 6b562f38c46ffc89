// Feeds fetched from the CMS simulator over HTTPS: one poll per feed a minute however many
// elements show it, the kept document, failures that keep the last good value, and the element
// that cycles through rows and keeps the row it reached.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/preferences.hpp"
#include "services/data_feed_binding.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "widgets/feed_bound.hpp"

namespace {

using lv::DataFeedStore;
using lv::FeedBinding;
using lv::FeedBound;
using lv::json;
using namespace std::chrono_literals;

json feedOf(const std::vector<std::string>& names) {
  json rows = json::array();
  int order = 0;
  for (const auto& n : names) rows.push_back({{"order_index", ++order}, {"column_values", {{"Name", n}}}});
  return {{"dataFeed", {{"columns", {{{"id", "c1"}, {"name", "Name"}}}}, {"rows", rows}}}};
}

class DataFeedTest : public lvtest::CmsFixture {
 protected:
  void SetUp() override {
    lvtest::CmsFixture::SetUp();
    DataFeedStore::instance().resetForTests();
  }
  void TearDown() override {
    DataFeedStore::instance().resetForTests();
    lvtest::CmsFixture::TearDown();
  }
  size_t requests(const std::string& feed) { return cms().log().to("data-feed/" + feed).size(); }
  // Waits for the simulator to have received `count` requests for the feed and for the player
  // to have taken the last answer.
  void waitForLoads(const std::string& feed, size_t count) {
    // The simulator logs the path decoded.
    std::string path = "data-feed/" + feed;
    ASSERT_TRUE(waitForRequests(path, count, 20000)) << cms().log().summary();
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return !store.loading(feed); }, 20000));
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  DataFeedStore& store = DataFeedStore::instance();
};

TEST_F(DataFeedTest, OnePollAMinutePerFeedSharedByEveryWatcherAndKeptAfterTheLastLeaves) {
  cms().dataFeeds().setFeed("menu 1", feedOf({"Tea"}));
  std::vector<json> seenA, seenB;
  {
    auto a = store.watch("menu 1", [&](const lv::FeedDocumentPtr& d) { seenA.push_back(d->value()); });
    auto b = store.watch("menu 1", [&](const lv::FeedDocumentPtr& d) { seenB.push_back(d->value()); });
    waitForLoads("menu 1", 1);
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return seenA.size() == 1 && seenB.size() == 1; }, 20000));
    EXPECT_EQ(requests("menu 1"), 1u);
    EXPECT_EQ(seenA[0], feedOf({"Tea"}));

    cms().dataFeeds().setFeed("menu 1", feedOf({"Coffee"}));
    time.advance(59s);
    lvtest::pumpLoop(100);
    EXPECT_EQ(requests("menu 1"), 1u);
    time.advance(1s);
    waitForLoads("menu 1", 2);
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return seenB.size() == 2; }, 20000));
    EXPECT_EQ(seenB[1], feedOf({"Coffee"}));
  }
  EXPECT_FALSE(store.polling("menu 1"));
  time.advance(10min);
  lvtest::pumpLoop(100);
  EXPECT_EQ(requests("menu 1"), 2u);
  ASSERT_TRUE(store.latest("menu 1"));
  EXPECT_EQ(store.latest("menu 1")->value(), feedOf({"Coffee"}));

  // A new watcher has the kept document at once and starts a load.
  auto c = store.watch("menu 1", [](const lv::FeedDocumentPtr&) {});
  EXPECT_TRUE(store.latest("menu 1"));
  waitForLoads("menu 1", 3);
}

TEST_F(DataFeedTest, AFailingFeedKeepsTheLastGoodDocumentAndPollingGoesOn) {
  cms().dataFeeds().setFeed("f", feedOf({"Tea"}));
  int documents = 0;
  auto w = store.watch("f", [&](const lv::FeedDocumentPtr&) { ++documents; });
  waitForLoads("f", 1);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return documents == 1; }, 20000));

  cms().dataFeeds().removeFeed("f");  // answered 404 from now on
  time.advance(60s);
  waitForLoads("f", 2);
  EXPECT_EQ(cms().log().to("data-feed/f").back().status, 404);
  EXPECT_EQ(documents, 1);
  EXPECT_EQ(store.latest("f")->value(), feedOf({"Tea"}));
  EXPECT_TRUE(store.polling("f"));

  cms().dataFeeds().setFeed("f", feedOf({"Cake"}));
  time.advance(60s);
  waitForLoads("f", 3);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return documents == 2; }, 20000));
  EXPECT_EQ(store.latest("f")->value(), feedOf({"Cake"}));
}

class FeedBoundTest : public DataFeedTest {
 protected:
  void SetUp() override {
    static bool gtk = gtk_init_check(nullptr, nullptr);
    if (!gtk) GTEST_SKIP() << "no display";
    DataFeedTest::SetUp();
  }
  // An element whose builder records every value it was asked to draw.
  FeedBound* element(const char* bindingJson, const std::string& fallback = "own text") {
    auto binding = FeedBinding::fromJson(lv::ordered_json::parse(bindingJson));
    EXPECT_TRUE(binding);
    auto* e = new FeedBound(*binding, "item7", fallback, [this](const std::string& v) {
      drawn.push_back(v);
      return gtk_label_new(v.c_str());
    });
    g_object_ref_sink(e->widget());
    holders.push_back(e->widget());
    return e;
  }
  void TearDown() override {
    for (GtkWidget* w : holders) {
      gtk_widget_destroy(w);
      g_object_unref(w);
    }
    DataFeedTest::TearDown();
  }
  std::vector<std::string> drawn;
  std::vector<GtkWidget*> holders;
};

TEST_F(FeedBoundTest, ASavedRowGoesOnFromWhereItWasAndAFeedChangeReachesTheElement) {
  cms().dataFeeds().setFeed("f", feedOf({"Tea", "Coffee", "Cake"}));
  lv::Preferences::instance().setInt(lv::savedFeedRowKey("item7", "f"), 7);
  FeedBound* e = element(R"({"feedId":"f","columnId":"c1","cycleDuration":40})");
  EXPECT_EQ(e->shownValue(), "own text");  // nothing fetched yet
  waitForLoads("f", 1);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return e->shownValue() == "Coffee"; }, 20000));  // 7 mod 3

  time.advance(40s);
  EXPECT_EQ(e->shownValue(), "Cake");
  EXPECT_EQ(lv::Preferences::instance().getInt(lv::savedFeedRowKey("item7", "f")), 2);

  // The CMS changes the table: the element shows the new cell at the next refresh.
  cms().dataFeeds().setFeed("f", feedOf({"Tea", "Coffee", "Lemon cake"}));
  time.advance(20s);
  waitForLoads("f", 2);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return e->shownValue() == "Lemon cake"; }, 20000));
  // An unchanged value keeps its element: one build per value shown.
  EXPECT_EQ(drawn, (std::vector<std::string>{"own text", "Coffee", "Cake", "Lemon cake"}));
}

TEST_F(FeedBoundTest, CycleResetFixedRowsAndMissingValues) {
  cms().dataFeeds().setFeed("f", feedOf({"Tea", "Coffee", "Cake"}));
  lv::Preferences::instance().setInt(lv::savedFeedRowKey("item7", "f"), 2);
  FeedBound* reset = element(R"({"feedId":"f","columnId":"c1","initialRow":2,"cycleDuration":5,"enableCycleReset":true})");
  FeedBound* fixed = element(R"({"feedId":"f","columnId":"c1","rowMode":"3","cycleDuration":5})");
  FeedBound* beyond = element(R"({"feedId":"f","columnId":"c1","rowMode":"10"})", "fallback");
  waitForLoads("f", 1);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return reset->shownValue() == "Coffee"; }, 20000));
  EXPECT_EQ(fixed->shownValue(), "Cake");
  EXPECT_EQ(beyond->shownValue(), "fallback");
  lv::Preferences::instance().remove(lv::savedFeedRowKey("item7", "f"));

  time.advance(5s);
  EXPECT_EQ(reset->shownValue(), "Cake");
  EXPECT_EQ(fixed->shownValue(), "Cake");
  EXPECT_FALSE(lv::Preferences::instance().containsKey(lv::savedFeedRowKey("item7", "f")));
  EXPECT_EQ(requests("f"), 1u);  // three elements, one poll
}

TEST(SavedFeedRows, OnlyTheRowsOfLiveItemsStay) {
  lvtest::TempHome home;
  auto& prefs = lv::Preferences::instance();
  prefs.setInt(lv::savedFeedRowKey("a", "f1"), 1);
  prefs.setInt(lv::savedFeedRowKey("b", "f1"), 2);
  prefs.setString("unrelated", "x");
  lv::pruneSavedFeedRows({lv::savedFeedRowKey("a", "f1")});
  EXPECT_TRUE(prefs.containsKey(lv::savedFeedRowKey("a", "f1")));
  EXPECT_FALSE(prefs.containsKey(lv::savedFeedRowKey("b", "f1")));
  EXPECT_TRUE(prefs.containsKey("unrelated"));
}

}  // namespace
