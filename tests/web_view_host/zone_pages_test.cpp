// Web pages in a rotating campaign zone, in a real window and virtual time: a page shown again
// is the same page in the same web process (no new process, no reload), and a page that comes
// next is loaded while the item before it plays, held still and silent until its turn.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "platform/loopback_server.hpp"
#include "services/app_sdk.hpp"
#include "support/page_elements.hpp"
#include "support/test_clips.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::ordered_json;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00;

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
    lv::LinuxWebView::webProcessLimitKiB.reset();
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

// A kept page whose web process holds more than the limit moves to a new process: when it
// leaves the screen a new element loads it hidden, and at the page's next turn the new one
// shows it, painted from its first frame on, and the old one goes.
TEST_F(ZonePages, APageOverItsWebProcessLimitMovesToANewProcessAtAnItemBoundary) {
  lv::LinuxWebView::webProcessLimitKiB = 1;
  showZone({pageItem(), imageItem()});
  ASSERT_TRUE(waitForColour(kRed));
  ASSERT_EQ(pages().size(), 1u);
  lv::LinuxWebView* first = pages().front();
  ASSERT_TRUE(runLoopUntil([&] { return first->state().controller().webProcessMemoryKiB().has_value(); }))
      << "the page's web process never named itself";
  const int firstProcess = first->state().controller().webProcessId();
  EXPECT_EQ(zone()->switcher().keptCount(), 0u);

  nextItem();
  ASSERT_TRUE(waitForColour(kBlue));
  lv::LinuxWebView* next = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    for (lv::LinuxWebView* p : pages())
      if (p != first && p->showsPage()) next = p;
    return next != nullptr;
  })) << "no new element loaded the page";
  ASSERT_TRUE(runLoopUntil([&] { return next->state().controller().webProcessId() != 0; }));
  EXPECT_NE(next->state().controller().webProcessId(), firstProcess);
  EXPECT_FALSE(gtk_widget_get_visible(next->widget()));
  EXPECT_EQ(windowPixel(window_, 320, 180), kBlue);

  // The rest of the image's turn and the start of the page's, in steps of 100 ms: the zone
  // fades the image out over the window's white and the page in, red from its first frame on.
  // An unpainted page would fade in white, and the element's progress indicator shows black.
  std::vector<uint32_t> seen;
  for (int step = 0; step < 150; ++step) {
    time_.advance(100ms);
    pumpLoop(10);
    seen.push_back(windowPixel(window_, 320, 180));
  }
  auto tinted = [](uint32_t colour, int channel) {  // one channel full, the other two alike
    const uint32_t c[3] = {colour >> 16 & 0xff, colour >> 8 & 0xff, colour & 0xff};
    const uint32_t a = c[(channel + 1) % 3], b = c[(channel + 2) % 3];
    return c[channel] == 0xff && a == b && a < 0xff;
  };
  const auto firstRed = std::find_if(seen.begin(), seen.end(), [&](uint32_t c) { return tinted(c, 0); });
  ASSERT_NE(firstRed, seen.end()) << "the page's turn never came";
  size_t white = 0;
  for (auto it = seen.begin(); it != firstRed; ++it) {
    if (*it == 0xffffff) ++white;
    else EXPECT_TRUE(tinted(*it, 2)) << std::hex << *it << " on screen before the page";
  }
  EXPECT_LE(white, 3u) << "the page faded in unpainted";
  for (auto it = firstRed; it != seen.end(); ++it)
    EXPECT_TRUE(tinted(*it, 0) || *it == kRed) << std::hex << *it << " on screen during the page's turn";
  EXPECT_EQ(seen.back(), kRed);
  ASSERT_TRUE(waitForColour(kRed));
  ASSERT_EQ(pages().size(), 1u);
  EXPECT_EQ(pages().front(), next);
  EXPECT_TRUE(gtk_widget_get_visible(next->widget()));
  EXPECT_EQ(next->state().loadEnds(), 1) << "the new page was loaded again when shown";
  EXPECT_NE(next->state().controller().webProcessId(), firstProcess);
}

// A web-app page moved to a new process greets the player from there: the player then holds
// one host for the instance, the new page's, greeted and acknowledged, and the old one is gone.
TEST_F(ZonePages, AWebAppPageMovedToANewProcessKeepsItsSdkHost) {
  constexpr const char* kWebApp = R"(<html><body style="margin:0;background:#ff0000"><script>
window.__lumenviaSdk = {receive: function () {}, ack: function () {}};
document.title = 'lqa:1:' + JSON.stringify([{i: 1, m: {__lumenvia: 1, type: 'hello'}}]);
</script></body></html>)";
  TlsTestServer server;
  server.on("/web-app-instance-offline/", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, kWebApp, "text/html");
  });
  lv::LinuxWebView::webProcessLimitKiB = 1;
  ordered_json app = {{"id", "app"}, {"item_id", "app"}, {"mediaType", "web_app_instance"},
                      {"mediaUrl", server.httpUrl("/web-app-instance-offline/wa-3/index.html")},
                      {"settings", {{"duration", 10}}}};
  showZone({app, imageItem()});
  ASSERT_TRUE(waitForColour(kRed));
  lv::LinuxWebView* first = pages().front();
  ASSERT_TRUE(runLoopUntil([&] {
    return first->state().controller().webProcessMemoryKiB().has_value() && first->state().sdkHost() &&
           first->state().sdkHost()->greeted;
  }));
  const int firstProcess = first->state().controller().webProcessId();
  nextItem();
  ASSERT_TRUE(waitForColour(kBlue));
  // The new element loads the page while the image shows; the old one stays until it has.
  ASSERT_TRUE(runLoopUntil([&] {
    for (lv::LinuxWebView* p : pages())
      if (p != first && p->showsPage()) return true;
    return false;
  })) << "no new element loaded the page";
  nextItem();
  ASSERT_TRUE(waitForColour(kRed));
  ASSERT_TRUE(runLoopUntil([&] { return pages().size() == 1u; })) << "the old element stayed";
  lv::LinuxWebView* next = pages().front();
  EXPECT_NE(next->state().controller().webProcessId(), firstProcess) << "the page was not moved";
  const lv::AppSdkHostPtr& host = next->state().sdkHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->instanceId, "wa-3");
  EXPECT_TRUE(host->greeted);
  EXPECT_EQ(next->state().lastAckedSdkId(), 1);
  std::vector<lv::AppSdkHostPtr> registered;
  for (const auto& h : lv::AppSdkController::instance().hosts)
    if (h->instanceId == "wa-3") registered.push_back(h);
  EXPECT_EQ(registered, std::vector<lv::AppSdkHostPtr>{host});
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
