// Web pages in a rotating campaign zone, in a real window and virtual time: a page loads anew at
// each of its showings, from its beginning, in the zone's warm web process (no new process), a
// page that leaves frees its element, and a warm process past its memory limit takes no further
// page.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "platform/loopback_server.hpp"
#include "platform/warm_web_process.hpp"
#include "support/page_elements.hpp"
#include "support/proc_status.hpp"
#include "support/test_clips.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::ordered_json;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff;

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
    lv::WarmWebProcess::limitKiB.reset();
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
    return zone() ? pageElements(zone()->widget()) : std::vector<lv::LinuxWebView*>{};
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
  // The page on screen once its web process has named itself; nullptr when it never did.
  lv::LinuxWebView* namedPage() {
    lv::LinuxWebView* page = nullptr;
    runLoopUntil([&] {
      auto p = pages();
      page = p.size() == 1 && p.front()->state().ready() && p.front()->state().controller().webProcessId() != 0
                 ? p.front()
                 : nullptr;
      return page != nullptr;
    });
    return page;
  }

  std::string pagePath_, bluePath_;
  lv::CampaignView* view_ = nullptr;
};

TEST_F(ZonePages, APageShownAgainLoadsAtItsTurnInTheZonesWarmWebProcess) {
  showZone({pageItem(), imageItem()});
  ASSERT_TRUE(waitForColour(kRed)) << "the page never showed";
  lv::LinuxWebView* page = namedPage();
  ASSERT_NE(page, nullptr);
  const int process = page->state().controller().webProcessId();
  const int starts = lv::WebEngine::webProcessStarts();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    element_ = page;
    evaluate("window.shownBefore = true");
    nextItem();
    ASSERT_TRUE(waitForColour(kBlue)) << "the image never showed";
    EXPECT_TRUE(pages().empty()) << "the page's element stayed after it left";
    nextItem();
    ASSERT_TRUE(waitForColour(kRed)) << "the page did not show again";
    page = namedPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state().loadEnds(), 1);
    element_ = page;
    EXPECT_TRUE(evaluate("window.shownBefore === undefined").get<bool>()) << "the page was not loaded anew";
    EXPECT_EQ(page->state().controller().webProcessId(), process) << "the page left the zone's warm process";
  }
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

TEST_F(ZonePages, APagesVideoStartsFromItsBeginningAtEachShowing) {
  const std::string& clipPath = clip("showing.mp4", "testsrc=size=320x180:rate=25", 30, 300);
  ASSERT_FALSE(clipPath.empty()) << "ffmpeg could not make the test clip";
  std::stringstream video;
  video << std::ifstream(clipPath, std::ios::binary).rdbuf();
  const std::string html =
      "<html><body style=\"margin:0;background:#ff0000\">"
      "<video src=\"showing.mp4\" autoplay loop width=\"160\" height=\"90\"></video></body></html>";
  lv::LoopbackServer server(0, [](const lv::HttpRequestHead&) { return std::nullopt; },
                            [&](const lv::HttpRequestHead& head) {
                              if (head.path == "/showing.mp4") return lv::HttpReply{200, "video/mp4", video.str()};
                              return lv::HttpReply{200, "text/html", html};
                            });
  pagePath_ = "http://127.0.0.1:" + std::to_string(server.port()) + "/showing.html";
  showZone({imageItem(), pageItem()});
  for (int showing = 0; showing < 2; ++showing) {
    SCOPED_TRACE(showing);
    ASSERT_TRUE(waitForColour(kBlue));
    // The engine's own time runs while the image stands on screen: a page loaded or kept
    // meanwhile would show its video seconds in.
    runLoopUntil([] { return false; }, 2000);
    nextItem();
    ASSERT_TRUE(waitForColour(kRed));
    lv::LinuxWebView* page = namedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return !videoState(page).is_null(); }, kEventBoundMs)) << "the video never loaded";
    EXPECT_LT(videoState(page)["at"].get<double>(), 1.0) << "the video did not start at its item's turn";
    EXPECT_TRUE(runLoopUntil([&] { return videoState(page)["at"].get<double>() > 1.5; }, kEventBoundMs))
        << "the video did not play at its item's turn";
    nextItem();
  }
}

// The zone's warm process past its limit: the next page starts in a new process, and the old
// process ends with the page it held.
TEST_F(ZonePages, AWarmProcessPastItsLimitGivesTheNextPageANewProcess) {
  lv::WarmWebProcess::limitKiB = 1;
  showZone({pageItem(), imageItem()});
  ASSERT_TRUE(waitForColour(kRed));
  lv::LinuxWebView* first = namedPage();
  ASSERT_NE(first, nullptr);
  const int firstProcess = first->state().controller().webProcessId();
  nextItem();
  ASSERT_TRUE(waitForColour(kBlue));
  nextItem();
  ASSERT_TRUE(waitForColour(kRed));
  lv::LinuxWebView* next = namedPage();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->state().controller().webProcessId(), firstProcess);
  EXPECT_TRUE(runLoopUntil([&] {
    const std::vector<int> live = liveWebProcesses();
    return std::find(live.begin(), live.end(), firstProcess) == live.end();
  })) << "the full process stayed";
}

}  // namespace
}  // namespace lvtest
