// Web pages of the playlist screen, in a real window and virtual time: a page shown again is
// the same web view in the same web process (no new process, no reload), the next page loads
// while the medium before it plays, and a new playlist releases the pages of media it lacks.
#include <gdk-pixbuf/gdk-pixbuf.h>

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
  // The model publishes another playlist that plays the same way: the loop carries on.
  void replacePlaylist(std::vector<json> media) {
    playlist_ = alwaysPlayingPlaylist(std::move(media));
    changes_.notifyListeners();
  }
  std::vector<lv::LinuxWebView*> pages() const { return pageElements(screen_->widget()); }
  lv::LinuxWebView* pageOn(const std::string& path) const {
    for (lv::LinuxWebView* p : pages())
      if (p->state().url() == localUrl(path)) return p;
    return nullptr;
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

TEST_F(PlaylistPages, APageShownAgainKeepsItsViewAndWebProcess) {
  showPlaylist({medium(redPage_), medium(bluePath_)});
  ASSERT_TRUE(waitForColour(kRed)) << "the page never showed";
  ASSERT_EQ(pages().size(), 1u);
  lv::LinuxWebView* first = pages().front();
  const int starts = lv::WebEngine::webProcessStarts();
  const int loads = first->state().loadEnds();

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    nextMedium();
    ASSERT_TRUE(waitForColour(kBlue)) << "the image never showed";
    EXPECT_EQ(screen_->loop()->switcher().keptCount(), 1u);
    EXPECT_TRUE(first->state().controller().held()) << "a page kept off screen must stay silent and still";
    nextMedium();
    ASSERT_TRUE(waitForColour(kRed)) << "the page did not show again";
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages().front(), first);
    EXPECT_FALSE(first->state().controller().held());
  }
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
  EXPECT_EQ(first->state().loadEnds(), loads) << "the page was loaded again";
}

TEST_F(PlaylistPages, TheNextPageLoadsWhileTheMediumBeforeItPlays) {
  showPlaylist({medium(bluePath_), medium(redPage_)});
  ASSERT_TRUE(waitForColour(kBlue));
  // Virtual time stands still: the image's turn has not ended, yet the page is loaded, hidden.
  ASSERT_TRUE(runLoopUntil([&] {
    auto p = pages();
    return p.size() == 1 && p.front()->state().loadEnds() >= 1;
  }, kEventBoundMs)) << "the page was not loaded ahead of its turn";
  lv::LinuxWebView* preloaded = pages().front();
  EXPECT_FALSE(gtk_widget_get_visible(preloaded->widget()));
  EXPECT_TRUE(preloaded->state().controller().held()) << "a page loaded ahead must stay silent and still";
  EXPECT_EQ(windowPixel(window_, 320, 180), kBlue);
  const int starts = lv::WebEngine::webProcessStarts();

  nextMedium();
  ASSERT_TRUE(waitForColour(kRed));
  EXPECT_EQ(pages().front(), preloaded);
  EXPECT_FALSE(preloaded->state().controller().held());
  EXPECT_EQ(preloaded->state().loadEnds(), 1);
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

TEST_F(PlaylistPages, ANewPlaylistReleasesThePagesOfMediaItNoLongerHas) {
  showPlaylist({medium(redPage_), medium(greenPage_), medium(bluePath_)});
  ASSERT_TRUE(waitForColour(kRed));
  nextMedium();
  ASSERT_TRUE(waitForColour(kGreen));
  nextMedium();
  ASSERT_TRUE(waitForColour(kBlue));
  ASSERT_EQ(screen_->loop()->switcher().keptCount(), 2u);
  lv::LinuxWebView* red = pageOn(redPage_);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(pageOn(greenPage_), nullptr);
  const int starts = lv::WebEngine::webProcessStarts();

  // The loop carries on at its index, which lies beyond the new list: its first medium, the
  // red page, shows again in its kept view; the green page is gone with its medium.
  auto* loop = screen_->loop();
  replacePlaylist({medium(redPage_), medium(bluePath_)});
  ASSERT_EQ(screen_->loop(), loop);
  advance(1000ms, 100ms, 20);
  ASSERT_TRUE(waitForColour(kRed));
  EXPECT_EQ(pageOn(greenPage_), nullptr);
  ASSERT_EQ(pages().size(), 1u);
  EXPECT_EQ(pages().front(), red);
  EXPECT_EQ(screen_->loop()->switcher().keptCount(), 0u);

  // Without any page in the next playlist, the one on screen goes as soon as it has left.
  replacePlaylist({medium(bluePath_)});
  advance(1000ms, 100ms, 20);
  ASSERT_TRUE(waitForColour(kBlue));
  EXPECT_TRUE(pages().empty());
  EXPECT_EQ(screen_->loop()->switcher().keptCount(), 0u);
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

}  // namespace
}  // namespace lvtest
