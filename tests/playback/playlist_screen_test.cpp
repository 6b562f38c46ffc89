// The playlist screen in an offscreen window on real GStreamer and virtual time: a playlist of
// an image and a video plays them in order with their durations, through one video controller
// registered with the gate as signage; its first frame starts the playlist rotation, whose
// "Playing campaign" reports go out; media outside their windows are skipped unseen; the
// model's list is never reordered.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "playback_fixture.hpp"
#include "rotation/rotation_fixture.hpp"
#include "services/linux_playback_gate.hpp"
#include "support/offscreen_shots.hpp"
#include "support/playlist_messages.hpp"
#include "utils/transitions.hpp"
#include "views/play_list_view/playlist_screen_model.hpp"
#include "views/play_list_view/video_player_widget.hpp"

namespace playbacktest {
namespace {

using lv::json;
using lv::Millis;
using lv::PlaylistScreen;
using lvtest::Rgb;

json allDays() {
  json days = json::object();
  for (const char* d : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) days[d] = true;
  return days;
}

json medium(const std::string& url, const std::string& duration, json schedule = {{"always_play", true}},
            const std::string& transition = "fadeIn") {
  return {{"settings", {{"duration", duration}, {"transition", transition}, {"volume", "0.5"}}},
          {"schedule", schedule},
          {"mediaType", "file"},
          {"mediaUrl", url}};
}

json windowSchedule(const std::string& from, const std::string& to) {
  return {{"always_play", false},
          {"period",
           {{"days", allDays()}, {"time", {{"from", from}, {"to", to}}},
            {"date", {{"start", "2027-01-01"}, {"end", "2027-01-31"}}}}}};
}

class PlaylistScreenTest : public lvtest::RotationTest {
 protected:
  void SetUp() override {
    static bool ready = gtk_init_check(nullptr, nullptr);
    if (!ready) GTEST_SKIP() << "no display";
    setLocal(2027, 1, 15, 10, 0);
    resetGateInputs();
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    lvtest::pumpLoop(20);
  }

  // What the screen reads of the player model, with the members it uses; the rotation is the
  // model's own, over the fixture's recording transport.
  struct ModelDouble : lv::Notifier {
    explicit ModelDouble(PlaylistScreenTest& t) : test(t), playlist(t.playlist), playlistIndex(t.playlistIndex) {}
    void startPlaylistTimer() {
      ++test.timerStarts;
      test.playlists.startTimer();
    }
    PlaylistScreenTest& test;
    std::shared_ptr<lv::PlayListModel>& playlist;
    int& playlistIndex;
    std::map<std::string, std::vector<std::string>> playlistLocalFiles{{"pl-1", {"downloaded"}}};
  };

  PlaylistScreen* showScreen() {
    lv::PlaylistScreenContext ctx = lv::playlistScreenContextFor(model);
    auto* screen = new PlaylistScreen(ctx);
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 360);
    gtk_widget_set_size_request(screen->widget(), 640, 360);
    gtk_container_add(GTK_CONTAINER(window_), screen->widget());
    lvtest::showCountingFrames(window_, &painted_);
    lvtest::waitForFrames(window_, painted_, 2);
    return screen;
  }
  Rgb centre() {
    lvtest::waitForFrames(window_, painted_, 1);
    GdkPixbuf* shot = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_));
    Rgb c = lvtest::pixelOf(shot, 320, 180);
    g_object_unref(shot);
    return c;
  }
  bool waitForCentre(Rgb colour) {
    return lvtest::runLoopUntil([&] { return lvtest::nearColour(centre(), colour, 24); }, 20000);
  }
  // Virtual time on in small steps, frames painted between them.
  void step(Millis total) {
    for (Millis done(0); done < total; done += Millis(100)) {
      time.advance(std::min(Millis(100), total - done));
      lvtest::pumpLoop(2);
    }
  }
  std::string picture(const std::string& name, Rgb colour) {
    GdkPixbuf* pb = lvtest::filledPixbuf(colour, 160, 90);
    std::string path = home.path(name);
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return path;
  }

  GtkWidget* window_ = nullptr;
  int painted_ = 0;
  int timerStarts = 0;
  ModelDouble model{*this};
};

TEST_F(PlaylistScreenTest, AnImageThenAVideoInOrderWithTheirDurations) {
  if (greenClip().empty()) GTEST_SKIP() << "ffmpeg cannot make the test clip";
  const std::string red = picture("red.png", {255, 0, 0});
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "3"), medium(greenClip(), "4")});
  PlaylistScreen* screen = showScreen();
  ASSERT_EQ(screen->content(), PlaylistScreen::Content::alwaysLoop);
  auto& loop = screen->loop()->loop();
  EXPECT_EQ(timerStarts, 1);  // after the first frame, once

  // The image, for its 3 s.
  EXPECT_EQ(loop.index(), 0);
  EXPECT_TRUE(waitForCentre({255, 0, 0}));
  step(Millis(2900));
  EXPECT_EQ(loop.index(), 0);
  EXPECT_TRUE(lvtest::nearColour(centre(), {255, 0, 0}, 24));
  step(Millis(100));  // its end: the loop fades out over 500 ms
  step(Millis(500));
  EXPECT_EQ(loop.index(), 1);

  // The video: one controller, registered as signage, played at the item's volume.
  auto* element = lv::play_list_view::VideoPlayerWidget::from(screen->loop()->switcher().current());
  ASSERT_NE(element, nullptr);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return element->readyController() != nullptr; }, 20000));
  auto controller = element->readyController();
  EXPECT_EQ(lv::LinuxPlaybackGate::instance().triggered(controller.get()), std::optional<bool>(false));
  EXPECT_EQ(lv::LinuxPlaybackGate::instance().registeredCount(), 1u);
  EXPECT_DOUBLE_EQ(controller->value().volume, 0.5);
  EXPECT_TRUE(controller->value().playing);
  // A signage video to the gate: a kiosk page on screen pauses it, and it resumes after.
  setKioskShowing(true);
  EXPECT_FALSE(controller->value().playing);
  setKioskShowing(false);
  EXPECT_TRUE(controller->value().playing);
  step(Millis(600));  // the transition from the image
  EXPECT_TRUE(waitForCentre({0, 255, 0}));
  step(Millis(3300));
  EXPECT_EQ(loop.index(), 1);
  step(Millis(100));  // 4 s after it opened
  step(Millis(500));
  EXPECT_EQ(loop.index(), 0);
  step(Millis(600));
  EXPECT_TRUE(waitForCentre({255, 0, 0}));
  // The video element left with its item: nothing stays registered.
  EXPECT_TRUE(lvtest::runLoopUntil([] { return lv::LinuxPlaybackGate::instance().registeredCount() == 0; }, lvtest::kEventBoundMs));

  // The rotation, armed by the first frame, reports the playlist after its 10 s.
  EXPECT_TRUE(announcements().empty());
  step(Millis(2000));
  EXPECT_EQ(announcements(), (std::vector<std::string>{"Playing campaign: Lobby"}));
  EXPECT_EQ(unbatched.back().topic, "PLAYER1");
}

TEST_F(PlaylistScreenTest, MediaOutsideTheirWindowsAreSkippedUnseen) {
  const std::string red = picture("red.png", {255, 0, 0});
  const std::string blue = picture("blue.png", {0, 0, 255});
  const std::string green = picture("green.png", {0, 255, 0});
  // 10:00 local: the night window (across midnight) does not hold, the morning one does.
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "2", windowSchedule("22:00:00", "06:00:00")),
                         medium(blue, "2", windowSchedule("09:00:00", "11:00:00")), medium(green, "abc")});
  PlaylistScreen* screen = showScreen();
  auto& loop = screen->loop()->loop();
  // The media that really start, as they come (each sampled every 500 ms while on screen).
  auto watch = [&](int steps) {
    std::vector<std::string> shown;
    for (int i = 0; i < steps; ++i) {
      if (const auto* m = loop.shownMedium(); m && loop.opacity() == 1.0 && (shown.empty() || shown.back() != m->mediaUrl))
        shown.push_back(m->mediaUrl);
      step(Millis(500));
    }
    return shown;
  };
  // blue 2 s, fade, green 5 s ("abc"), fade, red skipped (500 ms), blue ...
  EXPECT_EQ(watch(19), (std::vector<std::string>{blue, green, blue}));
  EXPECT_TRUE(waitForCentre({0, 0, 255}));

  // Late at night it is the other way round.
  setLocal(2027, 1, 15, 23, 30);
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "2", windowSchedule("22:00:00", "06:00:00")),
                         medium(blue, "2", windowSchedule("09:00:00", "11:00:00"))});
  model.notifyListeners();  // the same loop takes the new media; the item on screen plays to its end
  const auto night = watch(16);
  ASSERT_GE(night.size(), 2u);
  for (size_t i = 1; i < night.size(); ++i) EXPECT_EQ(night[i], red);
}

TEST_F(PlaylistScreenTest, TheNextAlwaysPlayingPlaylistCarriesOnAtTheSameIndex) {
  const std::string red = picture("red.png", {255, 0, 0});
  const std::string blue = picture("blue.png", {0, 0, 255});
  const std::string green = picture("green.png", {0, 255, 0});
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "4"), medium(blue, "4")});
  PlaylistScreen* screen = showScreen();
  auto* loop = screen->loop();
  step(Millis(4500));
  ASSERT_EQ(loop->loop().index(), 1);
  playlist = lvtest::alwaysPlayingPlaylist({medium(green, "4"), medium(red, "4")});
  model.notifyListeners();
  EXPECT_EQ(screen->loop(), loop);  // the same loop
  EXPECT_EQ(loop->loop().index(), 1);
  step(Millis(600));
  EXPECT_TRUE(waitForCentre({255, 0, 0}));  // the new playlist's medium at that index
  step(Millis(4000));
  EXPECT_EQ(loop->loop().index(), 0);
  EXPECT_EQ(loop->loop().shownMedium()->mediaUrl, green);
  // A scheduled playlist outside its window: the text instead, and a new loop afterwards.
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "4")});
  playlist->data.playlists[0].playlist_schedule->always_play = false;
  model.notifyListeners();
  EXPECT_EQ(screen->content(), PlaylistScreen::Content::scheduledText);
  EXPECT_EQ(screen->loop(), nullptr);
}

// With transitions switched off every item's transition is "none", and a playlist item comes
// with a cross-fade still: the new medium at the same index fades in over the old one.
TEST_F(PlaylistScreenTest, WithTransitionsOffTheNextMediumStillCrossFades) {
  const std::string red = picture("red.png", {255, 0, 0});
  const std::string blue = picture("blue.png", {0, 0, 255});
  lv::transitionsDisabled = true;
  playlist = lvtest::alwaysPlayingPlaylist({medium(red, "60", {{"always_play", true}}, "slideOverLeftToRight")});
  showScreen();
  ASSERT_TRUE(waitForCentre({255, 0, 0}));
  playlist = lvtest::alwaysPlayingPlaylist({medium(blue, "60", {{"always_play", true}}, "slideOverLeftToRight")});
  model.notifyListeners();
  time.advance(Millis(250));
  const Rgb midway = centre();
  lv::transitionsDisabled = false;
  EXPECT_TRUE(midway.r > 60 && midway.b > 60 && midway.g < 40) << "no blend of both: " << midway;
  step(Millis(300));
  EXPECT_TRUE(waitForCentre({0, 0, 255}));
}

TEST_F(PlaylistScreenTest, ShuffleNeverReordersTheModelsList) {
  std::vector<json> media;
  std::vector<std::string> before;
  for (int i = 0; i < 8; ++i) {
    before.push_back(picture("p" + std::to_string(i) + ".png", {i * 30, 0, 0}));
    media.push_back(medium(before.back(), "1"));
  }
  playlist = lvtest::alwaysPlayingPlaylist(media, "shuffle");
  PlaylistScreen* screen = showScreen();
  step(Millis(10'000));
  std::vector<std::string> order;
  for (const auto& m : *playlist->data.playlists[0].media) order.push_back(m.mediaUrl);
  EXPECT_EQ(order, before);
  EXPECT_EQ(screen->loop()->loop().media().size(), 8u);
  EXPECT_GE(screen->loop()->loop().starts(), 6);
}

}  // namespace
}  // namespace playbacktest
