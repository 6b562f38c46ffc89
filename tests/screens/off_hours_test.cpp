#include <glib.h>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "platform/gst_video_player.hpp"
#include "rules/tz_guard.hpp"
#include "screens/screens_fixture.hpp"
#include "widgets/linux_off_hours_view.hpp"

namespace {

using namespace lvtest;
using lv::LinuxOffHoursView;
using lv::localTime;

TEST(OpensText, CountsCalendarDaysAlsoAcrossDaylightSavingChanges) {
  TzGuard berlin(kBerlinRule);
  struct Case {
    lv::WallTime now, opening;
    const char* text;
  };
  const Case cases[] = {
      // Tuesday 24 March 2026
      {localTime(2026, 3, 24, 10, 0), localTime(2026, 3, 24, 18, 0), "Opens today at 18:00"},
      {localTime(2026, 3, 24, 10, 0), localTime(2026, 3, 25, 7, 5), "Opens tomorrow at 07:05"},
      {localTime(2026, 3, 24, 10, 0), localTime(2026, 3, 26, 9, 30), "Opens on Thursday at 09:30"},
      {localTime(2026, 3, 24, 23, 59), localTime(2026, 3, 31, 0, 0), "Opens on Tuesday at 00:00"},
      // the night the clocks go forward (29 March, 02:00 -> 03:00): a day of 23 hours
      {localTime(2026, 3, 28, 23, 30), localTime(2026, 3, 29, 7, 5), "Opens tomorrow at 07:05"},
      {localTime(2026, 3, 28, 0, 30), localTime(2026, 3, 30, 0, 10), "Opens on Monday at 00:10"},
      {localTime(2026, 3, 29, 0, 0), localTime(2026, 3, 29, 23, 59), "Opens today at 23:59"},
      // the night the clocks go back (25 October, 03:00 -> 02:00): a day of 25 hours
      {localTime(2026, 10, 25, 0, 10), localTime(2026, 10, 25, 23, 50), "Opens today at 23:50"},
      {localTime(2026, 10, 24, 23, 50), localTime(2026, 10, 26, 0, 5), "Opens on Monday at 00:05"},
      {localTime(2026, 10, 24, 22, 0), localTime(2026, 10, 25, 8, 0), "Opens tomorrow at 08:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lv::isoLocal(c.now) + " -> " + lv::isoLocal(c.opening));
    EXPECT_EQ(LinuxOffHoursView::opensText(c.opening, c.now), c.text);
  }
}

class OffHoursTest : public ScreenTest {
 protected:
  VirtualTime time;
};

TEST_F(OffHoursTest, MessageModeShowsTheMessageAndWhenTheScreenOpens) {
  TzGuard berlin(kBerlinRule);
  time.clock().setWall(localTime(2026, 3, 24, 20, 0));  // a Tuesday evening
  settings.offHoursMode = "message";
  settings.offHoursMessage = "Closed for the night";
  settings.nextScheduleStart = localTime(2026, 3, 25, 7, 30);
  GtkWidget* view = lv::makeView<LinuxOffHoursView>(settings);
  show(view, 1280, 720);
  EXPECT_EQ(labelTexts(view), (std::vector<std::string>{"Closed for the night", "Opens tomorrow at 07:30"}));
  EXPECT_EQ(findNamed(view, "custom-logo"), nullptr);  // no built-in logo here

  // past midnight the same opening is today
  time.advance(std::chrono::hours(4) + std::chrono::seconds(1));
  settle();
  EXPECT_TRUE(hasText(view, "Opens today at 07:30"));

  // a custom logo shows above the message
  setCustomLogo(solidPng(160, 48, 0xFF0000));
  settings.revision = 2;
  settings.notifyListeners();
  settle();
  EXPECT_NE(findNamed(view, "custom-logo"), nullptr);

  // without a known opening only the message shows
  settings.nextScheduleStart.reset();
  settings.notifyListeners();
  EXPECT_EQ(labelTexts(view), (std::vector<std::string>{"Closed for the night"}));
}

TEST_F(OffHoursTest, OtherModesArePlainBlack) {
  for (const char* mode : {"black_screen", "display_off", "continue", "something else"}) {
    SCOPED_TRACE(mode);
    settings.offHoursMode = mode;
    settings.offHoursMessage = "not shown";
    settings.offHoursMediaPath = solidPng(4, 4, 0xFFFFFF);
    GtkWidget* view = lv::makeView<LinuxOffHoursView>(settings);
    auto shot = render(view, 200, 100);
    EXPECT_TRUE(labelTexts(view).empty());
    EXPECT_EQ(pixelAt(shot.get(), 100, 50), 0x000000u);
  }
}

TEST_F(OffHoursTest, ContentModeShowsTheImageOnceDownloaded) {
  settings.offHoursMode = "content";
  GtkWidget* view = lv::makeView<LinuxOffHoursView>(settings);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_widget_set_size_request(window, 400, 200);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  windows.push_back(window);
  auto pixel = [&](int x, int y) {
    settle(100);
    GdkPixbuf* p = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window));
    uint32_t c = pixelAt(p, x, y);
    g_object_unref(p);
    return c;
  };
  EXPECT_EQ(pixel(200, 100), 0x000000u);  // not downloaded yet

  const std::string image = home->path("off-hours.png");
  ASSERT_TRUE(lv::writeFileAtomic(image, solidPng(100, 100, 0x00FF00), false));
  settings.offHoursMediaPath = image;
  settings.notifyListeners();
  // a square picture on a 400 x 200 screen: 200 x 200 in the middle, black on both sides
  EXPECT_EQ(pixel(200, 100), 0x00FF00u);
  EXPECT_EQ(pixel(102, 100), 0x00FF00u);
  EXPECT_EQ(pixel(50, 100), 0x000000u);
  EXPECT_EQ(pixel(350, 100), 0x000000u);

  // a file that does not decode shows nothing
  const std::string broken = home->path("broken.jpg");
  ASSERT_TRUE(lv::writeFileAtomic(broken, "not a picture", false));
  settings.offHoursMediaPath = broken;
  settings.notifyListeners();
  EXPECT_EQ(pixel(200, 100), 0x000000u);
  EXPECT_EQ(findNamed(view, "off-hours-image"), nullptr);
}

// The real GStreamer backend, keeping the controllers it makes for the test to look at.
struct RecordingBackend : lv::VideoBackend {
  lv::GstVideoBackend real;
  std::vector<std::shared_ptr<lv::VideoController>> made;
  std::shared_ptr<lv::VideoController> createNetwork(const std::string& url) override {
    return made.emplace_back(real.createNetwork(url));
  }
  std::shared_ptr<lv::VideoController> createFile(const std::string& path) override {
    return made.emplace_back(real.createFile(path));
  }
};

class OffHoursVideoTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    if (!lv::ensureGstreamer()) GTEST_SKIP() << "GStreamer unavailable";
    lv::VideoBackend::setInstance(&backend);
    video = home->path("night.mp4");
    const gchar* argv[] = {"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10",
                           "-t", "1", "-pix_fmt", "yuv420p", "-y", video.c_str(), nullptr};
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
  }
  void TearDown() override {
    ScreenTest::TearDown();
    lv::VideoBackend::setInstance(nullptr);
  }
  RecordingBackend backend;
  std::string video;
};

TEST_F(OffHoursVideoTest, PlaysMutedInALoopAndSurvivesUnrelatedChanges) {
  settings.offHoursMode = "content";
  settings.offHoursMediaPath = video;
  settings.offHoursMediaIsVideo = true;
  GtkWidget* view = lv::makeView<LinuxOffHoursView>(settings);
  show(view, 640, 480);
  GtkWidget* player = findNamed(view, "off-hours-video");
  ASSERT_NE(player, nullptr);
  GtkWidget* frame = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    frame = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(player))));
    return frame != nullptr && gtk_widget_get_visible(frame);
  }));
  ASSERT_EQ(backend.made.size(), 1u);
  const lv::VideoValue& value = backend.made[0]->value();
  EXPECT_TRUE(value.initialized);
  EXPECT_TRUE(value.playing);
  EXPECT_TRUE(value.looping);
  EXPECT_DOUBLE_EQ(value.volume, 0.0);
  EXPECT_EQ(backend.made[0]->source(), video);
  // centred at the video's 16:9 on a 4:3 screen
  settle(200);
  EXPECT_EQ(gtk_widget_get_allocated_width(frame), 640);
  EXPECT_EQ(gtk_widget_get_allocated_height(frame), 360);

  // the settings store notifies for other reasons: the same video keeps playing
  settings.revision = 5;
  settings.notifyListeners();
  EXPECT_EQ(findNamed(view, "off-hours-video"), player);

  // a new file replaces it; leaving content mode ends it
  settings.offHoursMediaPath = video + ".missing";
  settings.notifyListeners();
  GtkWidget* replaced = findNamed(view, "off-hours-video");
  ASSERT_NE(replaced, nullptr);
  EXPECT_NE(replaced, player);
  EXPECT_EQ(backend.made.size(), 2u);
  EXPECT_EQ(backend.made[0]->frameView(), nullptr);  // the first video was disposed
  settle(300);
  GtkWidget* missing = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(replaced))));
  EXPECT_TRUE(missing == nullptr || !gtk_widget_get_visible(missing));  // does not open: black
  EXPECT_TRUE(backend.made[1]->value().hasError());
  settings.offHoursMode = "black_screen";
  settings.notifyListeners();
  EXPECT_EQ(findNamed(view, "off-hours-video"), nullptr);
}

}  // namespace
