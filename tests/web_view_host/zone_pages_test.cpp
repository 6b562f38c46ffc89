// Web pages in a rotating campaign zone, in a real window and virtual time: a page shown again
// is the same page in the same web process (no new process, no reload), and a page that comes
// next is loaded while the item before it plays, held still and silent until its turn.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "platform/loopback_server.hpp"
#include "support/test_clips.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::ordered_json;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00;

// Every page element inside a widget tree, hidden ones included.
void findPages(GtkWidget* root, std::vector<lv::LinuxWebView*>& out) {
  if (lv::LinuxWebView* page = lv::LinuxWebView::from(root)) out.push_back(page);
  if (!GTK_IS_CONTAINER(root)) return;
  gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer p) {
    findPages(child, *static_cast<std::vector<lv::LinuxWebView*>*>(p));
  }, &out);
}

class ZonePages : public WebHostTest {
 protected:
  void SetUp() override {
    WebHostTest::SetUp();
    lv::setGlobalCompositionCampaigns({});
    pagePath_ = page("red.html", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
    bluePath_ = home_.path("blue.png");
    GdkPixbuf* blue = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
    gdk_pixbuf_fill(blue, 0x0000ffff);
    gdk_pixbuf_save(blue, bluePath_.c_str(), "png", nullptr, nullptr);
    g_object_unref(blue);
  }
  void TearDown() override {
    if (view_) gtk_widget_destroy(view_->widget());
    pumpLoop(50);
    WebHostTest::TearDown();
  }

  ordered_json pageItem() const {
    return {{"id", "page"}, {"item_id", "page"}, {"mediaType", "text/html"}, {"mediaUrl", pagePath_},
            {"settings", {{"duration", 10}}}};
  }
  ordered_json imageItem() const {
    return {{"id", "blue"}, {"item_id", "blue"}, {"mediaType", "image"}, {"mediaUrl", bluePath_},
            {"settings", {{"duration", 10}, {"transition", "none"}}}};
  }

  void showZone(ordered_json items) {
    ordered_json campaign = {{"campaign_id", "c1"},
                             {"canvas", {{"width", 640}, {"height", 360}}},
                             {"zones", {{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 640}, {"height", 360},
                                         {"mediaItems", std::move(items)}}}}};
    lv::CampaignList list{lv::Campaign::fromJson(campaign)};
    lv::campaign_view::PlaybackContext ctx;
    ctx.campaigns = [list] { return list; };
    view_ = new lv::CampaignView(std::move(ctx));
    gtk_container_add(GTK_CONTAINER(window_), view_->widget());
    gtk_widget_show_all(window_);
  }
  lv::campaign_view::ZoneView* zone() const { return view_->zones() ? view_->zones()->find("c1_1") : nullptr; }
  std::vector<lv::LinuxWebView*> pages() const {
    std::vector<lv::LinuxWebView*> out;
    if (zone()) findPages(zone()->widget(), out);
    return out;
  }
  bool waitForColour(uint32_t colour, int limitMs = kEventBoundMs) {
    bool seen = runLoopUntil([&] { return windowPixel(window_, 320, 180) == colour; }, limitMs);
    if (!seen) ADD_FAILURE() << "the middle of the window shows " << std::hex << windowPixel(window_, 320, 180);
    return seen;
  }
  // One item's turn: its duration, the fade-out, the pause and the fade-in.
  void nextItem() { advance(11000ms, 500ms, 20); }

  // The page's one video, where it stands and whether it plays (null until it has loaded).
  lv::json videoState(lv::LinuxWebView* page) {
    element_ = page;
    return evaluate("(function () { var v = document.querySelector('video');"
                    " return v && v.readyState >= 2 ? {at: v.currentTime, paused: v.paused} : null; })()");
  }
  static bool muted(lv::LinuxWebView* page) {
    return webkit_web_view_get_is_muted(WEBKIT_WEB_VIEW(page->state().controller().widget()));
  }

  std::string pagePath_, bluePath_;
  lv::CampaignView* view_ = nullptr;
};

TEST_F(ZonePages, APageShownAgainKeepsItsViewAndWebProcess) {
  showZone({pageItem(), imageItem()});
  ASSERT_TRUE(waitForColour(kRed)) << "the page never showed";
  ASSERT_EQ(pages().size(), 1u);
  lv::LinuxWebView* first = pages().front();
  const int starts = lv::WebEngine::webProcessStarts();
  const int loads = first->state().loadEnds();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    nextItem();
    ASSERT_TRUE(waitForColour(kBlue)) << "the image never showed";
    nextItem();
    ASSERT_TRUE(waitForColour(kRed)) << "the page did not show again";
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages().front(), first);
  }
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
  EXPECT_EQ(first->state().loadEnds(), loads) << "the page was loaded again";
}

TEST_F(ZonePages, TheNextPageLoadsWhileTheItemBeforeItPlays) {
  showZone({imageItem(), pageItem()});
  ASSERT_TRUE(waitForColour(kBlue));
  // Virtual time stands still: the image's turn has not ended, yet the page is loaded, hidden.
  ASSERT_TRUE(runLoopUntil([&] {
    auto p = pages();
    return p.size() == 1 && p.front()->state().loadEnds() >= 1;
  }, lvtest::kEventBoundMs)) << "the page was not loaded ahead of its turn";
  lv::LinuxWebView* preloaded = pages().front();
  EXPECT_FALSE(gtk_widget_get_visible(preloaded->widget()));
  EXPECT_EQ(windowPixel(window_, 320, 180), kBlue);
  const int starts = lv::WebEngine::webProcessStarts();

  nextItem();
  ASSERT_TRUE(waitForColour(kRed));
  EXPECT_EQ(pages().front(), preloaded);
  EXPECT_EQ(preloaded->state().loadEnds(), 1);
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

TEST_F(ZonePages, APageLoadedAheadIsSilentAndItsVideoStandsStillUntilItsTurn) {
  const std::string& clipPath = clip("ahead.mp4", "testsrc=size=320x180:rate=25", 30, 300);
  ASSERT_FALSE(clipPath.empty()) << "ffmpeg could not make the test clip";
  std::stringstream video;
  video << std::ifstream(clipPath, std::ios::binary).rdbuf();
  const std::string html =
      "<html><body style=\"margin:0;background:#00ff00\">"
      "<video src=\"ahead.mp4\" autoplay loop width=\"160\" height=\"90\"></video></body></html>";
  lv::LoopbackServer server(0, [](const lv::HttpRequestHead&) { return std::nullopt; },
                            [&](const lv::HttpRequestHead& head) {
                              if (head.path == "/ahead.mp4") return lv::HttpReply{200, "video/mp4", video.str()};
                              return lv::HttpReply{200, "text/html", html};
                            });
  pagePath_ = "http://127.0.0.1:" + std::to_string(server.port()) + "/ahead.html";
  showZone({imageItem(), pageItem()});
  ASSERT_TRUE(waitForColour(kBlue));
  ASSERT_TRUE(runLoopUntil([&] { return pages().size() == 1 && pages().front()->state().loadEnds() >= 1; },
                           kEventBoundMs)) << "the page was not loaded ahead of its turn";
  lv::LinuxWebView* ahead = pages().front();
  EXPECT_TRUE(muted(ahead));
  // The engine's own time runs while the image stands on screen: a video left to play would be
  // seconds in when the page's turn comes.
  ASSERT_TRUE(runLoopUntil([&] { return !videoState(ahead).is_null(); }, kEventBoundMs)) << "the video never loaded";
  runLoopUntil([] { return false; }, 3000);
  lv::json held = videoState(ahead);
  EXPECT_TRUE(held["paused"].get<bool>());
  EXPECT_LT(held["at"].get<double>(), 0.5);

  nextItem();
  ASSERT_TRUE(runLoopUntil([&] { return windowPixel(window_, 600, 340) == kGreen; }, kEventBoundMs));
  ASSERT_EQ(pages().front(), ahead);
  EXPECT_LT(videoState(ahead)["at"].get<double>(), 0.5) << "the video did not start at its item's turn";
  EXPECT_FALSE(muted(ahead));
  EXPECT_TRUE(runLoopUntil([&] { return videoState(ahead)["at"].get<double>() > 1.0; }, kEventBoundMs))
      << "the video did not play on at its item's turn";
}

TEST_F(ZonePages, NewItemsDropThePagesKeptForTheOldOnes) {
  showZone({pageItem(), imageItem()});
  ASSERT_TRUE(waitForColour(kRed));
  nextItem();
  ASSERT_TRUE(waitForColour(kBlue));
  ASSERT_EQ(zone()->switcher().keptCount(), 1u);

  lv::campaign_view::VideoPlaylistWidget changed = zone()->loop().widget();
  changed.mediaItems = {lv::MediaItem::fromJson(imageItem())};
  zone()->update(std::move(changed));
  pumpLoop(50);
  EXPECT_EQ(zone()->switcher().keptCount(), 0u);
  EXPECT_TRUE(pages().empty());
}

}  // namespace
}  // namespace lvtest
