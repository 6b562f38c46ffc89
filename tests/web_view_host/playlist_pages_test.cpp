// Web pages of the playlist screen, in a real window and virtual time: a page loads anew at each
// of its showings in the loop's warm web process (no new process), and page elements overlap
// only for a transition: a page that has left frees its element.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "core/json.hpp"
#include "core/notifier.hpp"
#include "models/play_list_model.hpp"
#include "support/page_elements.hpp"
#include "support/playlist_messages.hpp"
#include "views/play_list_view/playlist_screen.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::json;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

json medium(const std::string& path) {
  return {{"settings", {{"duration", "10"}, {"transition", "fadeIn"}, {"volume", "1"}}},
          {"schedule", {{"always_play", true}}},
          {"mediaType", "file"},
          {"mediaUrl", path}};
}

class PlaylistPages : public WebHostTest {
 protected:
  void SetUp() override {
    WebHostTest::SetUp();
    redPage_ = page("red.html", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
    greenPage_ = page("green.html", "<html><body style=\"margin:0;background:#00ff00\"></body></html>");
    bluePath_ = home_.path("blue.png");
    GdkPixbuf* blue = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
    gdk_pixbuf_fill(blue, 0x0000ffff);
    gdk_pixbuf_save(blue, bluePath_.c_str(), "png", nullptr, nullptr);
    g_object_unref(blue);
  }
  void TearDown() override {
    if (screen_) gtk_widget_destroy(screen_->widget());
    pumpLoop(50);
    WebHostTest::TearDown();
  }

  void showPlaylist(std::vector<json> media) {
    playlist_ = alwaysPlayingPlaylist(std::move(media));
    lv::PlaylistScreenContext ctx;
    ctx.playlist = [this] { return playlist_; };
    ctx.hasLocalFiles = [] { return true; };
    ctx.changes = &changes_;
    screen_ = new lv::PlaylistScreen(std::move(ctx));
    gtk_container_add(GTK_CONTAINER(window_), screen_->widget());
    gtk_widget_show_all(window_);
  }
  std::vector<lv::LinuxWebView*> pages() const { return pageElements(screen_->widget()); }
  // The one page on screen once it shows its page from a web process that has named itself.
  lv::LinuxWebView* namedPage() {
    lv::LinuxWebView* page = nullptr;
    runLoopUntil([&] {
      auto p = pages();
      page = p.size() == 1 && p.front()->showsPage() && p.front()->state().controller().webProcessId() != 0
                 ? p.front()
                 : nullptr;
      return page != nullptr;
    });
    return page;
  }
  bool waitForColour(uint32_t colour, int limitMs = kEventBoundMs) {
    bool seen = runLoopUntil([&] { return windowPixel(window_, 320, 180) == colour; }, limitMs);
    if (!seen) ADD_FAILURE() << "the middle of the window shows " << std::hex << windowPixel(window_, 320, 180);
    return seen;
  }
  // One medium's turn: its duration, the fade-out and the fade-in of the next.
  void nextMedium() { advance(11000ms, 500ms, 20); }

  std::string redPage_, greenPage_, bluePath_;
  std::shared_ptr<lv::PlayListModel> playlist_;
  lv::Notifier changes_;
  lv::PlaylistScreen* screen_ = nullptr;
};

TEST_F(PlaylistPages, APageShownAgainLoadsAtItsTurnInTheLoopsWarmWebProcess) {
  showPlaylist({medium(redPage_), medium(bluePath_)});
  ASSERT_TRUE(waitForColour(kRed)) << "the page never showed";
  lv::LinuxWebView* page = namedPage();
  ASSERT_NE(page, nullptr);
  const int process = page->state().controller().webProcessId();
  const int starts = lv::WebEngine::webProcessStarts();

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    element_ = page;
    evaluate("window.shownBefore = true");
    nextMedium();
    ASSERT_TRUE(waitForColour(kBlue)) << "the image never showed";
    EXPECT_TRUE(pages().empty()) << "the page's element stayed after it left";
    nextMedium();
    ASSERT_TRUE(waitForColour(kRed)) << "the page did not show again";
    page = namedPage();
    ASSERT_NE(page, nullptr);
    element_ = page;
    EXPECT_TRUE(evaluate("window.shownBefore === undefined").get<bool>()) << "the page was not loaded anew";
    EXPECT_EQ(page->state().controller().webProcessId(), process) << "the page left the loop's warm process";
  }
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

TEST_F(PlaylistPages, TwoPagesOverlapOnlyForTheirTransition) {
  showPlaylist({medium(redPage_), medium(greenPage_)});
  ASSERT_TRUE(waitForColour(kRed));
  lv::LinuxWebView* red = namedPage();
  ASSERT_NE(red, nullptr);
  const int process = red->state().controller().webProcessId();
  // The red page's turn, the fade-out and the cross-fade to the green page, in steps of 100 ms.
  size_t most = 0;
  for (int step = 0; step < 120; ++step) {
    advance(100ms, 100ms, 20);
    most = std::max(most, pages().size());
  }
  ASSERT_TRUE(waitForColour(kGreen));
  EXPECT_LE(most, 2u);
  lv::LinuxWebView* green = namedPage();
  ASSERT_NE(green, nullptr) << "the red page stayed beside the green one";
  EXPECT_EQ(green->state().controller().webProcessId(), process);
}

}  // namespace
}  // namespace lvtest
