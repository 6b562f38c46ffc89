// A composition whose objects are bound to a CMS data feed, on screen under Xvfb: the feed's
// cell shows instead of the object's own text or image, a change of the feed reaches the
// screen at the next refresh, a failing feed keeps the last good value, and a cell that is no
// web or data: image never becomes an image address.
#include "gui_fixture.hpp"

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "services/data_feed_binding.hpp"
#include "support/cms_fixture.hpp"
#include "views/campaign_view/campaign_view.hpp"

namespace cvtest {
namespace {

using lv::json;
using lv::ordered_json;
using namespace std::chrono_literals;

std::string dataImage(Rgb colour) {
  const std::string png = lvtest::solidPngBytes(colour, 32, 32);
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string uri = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  return uri;
}

json feedOf(const std::string& picture, const std::string& headline) {
  return {{"columns", {{{"id", "pic"}, {"name", "Picture"}}, {{"id", "head"}, {"name", "Headline"}}}},
          {"rows", {{{"order_index", 1}, {"column_values", {{"Picture", picture}, {"Headline", headline}}}}}}};
}

class FeedBindingScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    lv::setGlobalCompositionCampaigns({});
    lv::DataFeedStore::instance().resetForTests();
    cms = std::make_unique<lvtest::CmsEnvironment>();
  }
  void TearDown() override {
    GuiTest::TearDown();
    lv::DataFeedStore::instance().resetForTests();
    cms.reset();
  }

  // Left half: an image item (its own picture red) bound to column "pic" of feed "board".
  // Right half: a composition whose text object (its own text empty) is bound to column "head".
  void showBoard(const std::string& ownImage) {
    ordered_json objects = ordered_json::array();
    objects.push_back({{"type", "text"}, {"id", "head1"}, {"x", 0}, {"y", 0}, {"width", 320}, {"height", 480},
                       {"properties", {{"text", ""}, {"fontSize", 60}, {"fill", "#0000ff"},
                                       {"dataFeed", {{"feedId", "board"}, {"columnId", "head"}}}}}});
    ordered_json composition = {{"id", "comp1"}, {"item_id", "comp1"}, {"mediaType", "composition"},
                                {"settings", {{"duration", 600}}},
                                {"composition", {{"width", 320}, {"height", 480}, {"objects", objects}}}};
    ordered_json picture = {{"id", "pic1"}, {"item_id", "pic1"}, {"mediaType", "image"}, {"mediaUrl", ownImage},
                            {"settings", {{"duration", 600}}}};
    ordered_json campaign = {{"campaign_id", "c1"},
                             {"canvas", {{"width", 640}, {"height", 480}}},
                             {"zones", {{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 320}, {"height", 480},
                                         {"mediaItems", {picture}}},
                                        {{"id", 2}, {"x", 320}, {"y", 0}, {"width", 320}, {"height", 480},
                                         {"mediaItems", {composition}}}}}};
    lv::CampaignPtr parsed = lv::Campaign::fromJson(campaign);
    // Bindings are read from composition objects only; an image item with one is drawn the same way.
    parsed->zones->at(0)->mediaItems->at(0)->dataFeed = ordered_json{{"feedId", "board"}, {"columnId", "pic"}};
    lv::CampaignList list{parsed};
    lv::campaign_view::PlaybackContext ctx;
    ctx.campaigns = [list] { return list; };
    view_ = new lv::CampaignView(std::move(ctx));
    showInWindow(view_->widget(), 640, 480);
  }

  // Paints a frame now and then (a window asked to redraw without pause would keep the loop's
  // idle work, the HTML renderer's among it, from running).
  void paintNow() {
    lvtest::pumpLoop(50);
    waitFrames(1);
  }
  // Runs the loop (painting) until the picture's centre has that colour.
  bool waitForPicture(Rgb colour) {
    return lvtest::runLoopUntil([&] {
      paintNow();
      GdkPixbuf* shot = screenshot();
      bool ok = shot && near(pixel(shot, 160, 240), colour);
      if (shot) g_object_unref(shot);
      return ok;
    }, 20000);
  }
  // How many pixels of the text half are (nearly) the text's blue.
  int bluePixelsOfTheText() {
    GdkPixbuf* shot = screenshot();
    if (!shot) return -1;
    int count = 0;
    for (int y = 0; y < 480; y += 4)
      for (int x = 320; x < 640; x += 4)
        if (near(pixel(shot, x, y), kBlue, 60)) ++count;
    g_object_unref(shot);
    return count;
  }
  void waitForFeedRequests(size_t n) {
    ASSERT_TRUE(cms->waitForRequests("data-feed/board", n, 20000));
    ASSERT_TRUE(lvtest::runLoopUntil([] { return !lv::DataFeedStore::instance().loading("board"); }, 20000));
  }

  lvtest::VirtualTime time;
  std::unique_ptr<lvtest::CmsEnvironment> cms;
  lv::CampaignView* view_ = nullptr;
};

TEST_F(FeedBindingScreenTest, TheFeedsCellsShowInsteadOfTheObjectsOwnAndFollowTheFeed) {
  cms->cms().dataFeeds().setFeed("board", feedOf(dataImage(kGreen), "MENU"));
  showBoard(colourPng("own", kRed));
  waitForFeedRequests(1);
  ASSERT_TRUE(waitForPicture(kGreen));
  ASSERT_TRUE(lvtest::runLoopUntil([&] {
    paintNow();
    return bluePixelsOfTheText() > 100;
  }, 20000)) << "the headline cell is not drawn";

  // The CMS changes its table: the screen follows at the next refresh.
  cms->cms().dataFeeds().setFeed("board", json{{"dataFeed", feedOf(dataImage(kBlue), " ")}});
  time.advance(60s);
  waitForFeedRequests(2);
  EXPECT_TRUE(waitForPicture(kBlue));
  EXPECT_TRUE(lvtest::runLoopUntil([&] {
    paintNow();
    return bluePixelsOfTheText() == 0;
  }, 20000));

  // A failing feed keeps what is on screen.
  cms->cms().dataFeeds().removeFeed("board");
  time.advance(60s);
  waitForFeedRequests(3);
  waitFrames(2);
  EXPECT_TRUE(waitForPicture(kBlue));
}

TEST_F(FeedBindingScreenTest, ACellThatIsNoWebOrDataImageKeepsTheObjectsOwnPicture) {
  for (const std::string& cell : {std::string("javascript:alert(1)"), "file://" + home.path("own.png")}) {
    SCOPED_TRACE(cell);
    lv::DataFeedStore::instance().resetForTests();
    cms->cms().dataFeeds().setFeed("board", feedOf(cell, "x"));
    size_t before = cms->cms().log().to("data-feed/board").size();
    showBoard(colourPng("own", kRed));
    waitForFeedRequests(before + 1);
    waitFrames(3);
    EXPECT_TRUE(waitForPicture(kRed));
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

}  // namespace
}  // namespace cvtest
