// How a video's frames reach a real window on a private X server: straight into the window when
// nothing is drawn over the video, through the toolkit's paint when something is (a widget above
// it, an overlay, a fade, a second copy of it), and every frame of either way on screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gst_video_player.hpp"
#include "platform/video_frame_view.hpp"
#include "platform/video_player.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"
#include "support/test_clips.hpp"
#include "views/campaign_view/placement_box.hpp"

namespace {

using lvtest::Rgb;
namespace cv = lv::campaign_view;

constexpr int kWidth = 320, kHeight = 240;

// 320 x 240 at 30 fps: eight red frames, then eight green ones, and again.
const std::string& redGreenClip() {
  return lvtest::clip("red-green.mp4",
                      "color=c=red:s=320x240:r=30,geq=r='255*lt(mod(N\\,16)\\,8)':g='255*gte(mod(N\\,16)\\,8)':b=0", 2,
                      400);
}

// A placement box measured in fractions of its size.
GtkWidget* fractionBox() {
  GtkWidget* box = cv::placementBoxNew(false);
  cv::placementBoxSetBase(box, 1, 1);
  return box;
}

// A widget without a window of its own that paints itself in one colour.
GtkWidget* colourBox(Rgb colour) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  auto* rgb = new Rgb(colour);
  g_signal_connect_data(box, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) -> gboolean {
    const Rgb& c = *static_cast<Rgb*>(p);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_paint(cr);
    return FALSE;
  }), rgb, [](gpointer p, GClosure*) { delete static_cast<Rgb*>(p); }, GConnectFlags(0));
  return box;
}

class VideoFramePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(redGreenClip().empty()) << "ffmpeg could not make the test clip";
    gtk_init(nullptr, nullptr);
    lv::VideoBackend::setGlobalOptions(lv::json::object());
  }
  void TearDown() override {
    if (video_) lvtest::waitFor(video_->dispose());
    if (window_) gtk_widget_destroy(window_);
  }

  // Plays the clip looping in a window of its own, its frame view placed there by `place`
  // (which returns the window's child).
  void play(const std::function<GtkWidget*(GtkWidget* frames)>& place) {
    video_ = lv::VideoBackend::instance().createFile(redGreenClip());
    frames_ = video_->frameView();
    window_ = lvtest::testWindow(kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window_), place(frames_));
    gtk_widget_show_all(window_);
    lvtest::waitFor(video_->initialize());
    lvtest::waitFor(video_->setLooping(true));
    lvtest::waitFor(video_->play());
  }

  GdkPixbuf* shot() { return lvtest::windowShot(window_, 0, 0, kWidth, kHeight); }
  lv::VideoFrameCounts counts() const { return lv::videoFrameCounts(frames_); }

  // Looks at the window, one picture at a time, over at least `paintedFrames` painted frames,
  // until `seen` held for a look; `every` is checked on each look. False when `seen` never held
  // within the bound of an event.
  bool watch(std::uint64_t paintedFrames, const std::function<bool(GdkPixbuf*)>& seen,
             const std::function<void(GdkPixbuf*)>& every) {
    const std::uint64_t until = counts().painted + paintedFrames;
    bool held = false;
    return lvtest::runLoopUntil([&] {
      lvtest::pumpLoop(15);
      GdkPixbuf* picture = shot();
      if (!picture) return false;
      every(picture);
      held = held || seen(picture);
      g_object_unref(picture);
      return held && counts().painted >= until;
    });
  }

  std::shared_ptr<lv::VideoController> video_;
  GtkWidget* frames_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(VideoFramePathTest, FramesThatNothingCoversGoStraightIntoTheWindowInTheirColours) {
  play([](GtkWidget* frames) { return frames; });
  bool red = false, green = false;
  EXPECT_TRUE(watch(30, [&](GdkPixbuf*) { return red && green; }, [&](GdkPixbuf* picture) {
    red = red || looksRed(lvtest::pixelOf(picture, 160, 120));
    green = green || looksGreen(lvtest::pixelOf(picture, 160, 120));
  })) << "red seen " << red << ", green seen " << green;
  const lv::VideoFrameCounts c = counts();
  EXPECT_GT(c.straight, 0u);
  // The toolkit paints the first frame (the view's first paint tells where it goes) and any frame
  // that arrives while the window is redrawn for another reason: the rest go straight.
  EXPECT_GE(c.straight * 2, c.painted) << "painted " << c.painted << ", straight " << c.straight;
}

// What is drawn over or through a video keeps showing as the toolkit draws it while the frames go
// on, and the frames go on under it. Each case says what every look must see, two sights that
// must each be seen at some look (the frames changing where they show), and whether frames go
// straight into the window (around what covers a part of the video).
struct CoverCase {
  const char* name;
  std::function<GtkWidget*(GtkWidget* frames)> place;
  std::function<bool(GdkPixbuf*)> holds, first, second;
  bool straight;
};

Rgb at(GdkPixbuf* p, int x, int y) { return lvtest::pixelOf(p, x, y); }
// Blue at half strength over a frame: a blend, never the frame's own colour.
bool halfBlue(Rgb c) { return c.b > 100 && c.b < 160 && c.r < 160 && c.g < 160; }

TEST_F(VideoFramePathTest, WhatIsDrawnOverOrThroughTheVideoStaysDrawnAsFramesGoOn) {
  const CoverCase cases[] = {
      {"a widget placed after the video over a corner of it",
       [](GtkWidget* frames) {
         GtkWidget* box = fractionBox();
         cv::placementBoxPut(box, frames, cv::Placement{});
         cv::placementBoxPut(box, colourBox({0, 0, 255}), cv::Placement{0, 0, 0.25, 0.25});
         return box;
       },
       [](GdkPixbuf* p) { return looksBlue(at(p, 20, 20)) && looksBlue(at(p, 79, 59)); },
       [](GdkPixbuf* p) { return looksRed(at(p, 200, 150)) && looksRed(at(p, 81, 20)); },
       [](GdkPixbuf* p) { return looksGreen(at(p, 200, 150)) && looksGreen(at(p, 20, 61)); }, true},
      {"an overlay of half transparent blue over a corner of the video",
       [](GtkWidget* frames) {
         GtkWidget* overlay = gtk_overlay_new();
         gtk_container_add(GTK_CONTAINER(overlay), frames);
         GtkWidget* corner = gtk_drawing_area_new();
         g_signal_connect(corner, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
           cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
           cairo_paint(cr);
           return FALSE;
         }), nullptr);
         gtk_widget_set_size_request(corner, 80, 60);
         gtk_widget_set_halign(corner, GTK_ALIGN_START);
         gtk_widget_set_valign(corner, GTK_ALIGN_START);
         gtk_overlay_add_overlay(GTK_OVERLAY(overlay), corner);
         return overlay;
       },
       [](GdkPixbuf* p) { return halfBlue(at(p, 20, 20)); },
       [](GdkPixbuf* p) { return at(p, 20, 20).r > 90 && looksRed(at(p, 200, 150)); },
       [](GdkPixbuf* p) { return at(p, 20, 20).g > 90 && looksGreen(at(p, 200, 150)); }, true},
      {"the video at half opacity over blue (a fade)",
       [](GtkWidget* frames) {
         GtkWidget* box = fractionBox();
         cv::placementBoxPut(box, colourBox({0, 0, 255}), cv::Placement{});
         GtkWidget* fading = fractionBox();
         cv::placementBoxPut(fading, frames, cv::Placement{});
         cv::placementBoxSetOpacity(fading, 0.5);
         cv::placementBoxPut(box, fading, cv::Placement{});
         return box;
       },
       [](GdkPixbuf* p) { return halfBlue(at(p, 160, 120)); },
       [](GdkPixbuf* p) { return at(p, 160, 120).r > 90; }, [](GdkPixbuf* p) { return at(p, 160, 120).g > 90; },
       false},
      {"the video in the left half and a second copy of it in the right half, redrawn at every frame (a slide)",
       [](GtkWidget* frames) {
         GtkWidget* box = fractionBox();
         cv::placementBoxPut(box, frames, cv::Placement{0, 0, 0.5, 1, std::make_pair(1.0, 0.0)});
         gtk_widget_add_tick_callback(box, [](GtkWidget* w, GdkFrameClock*, gpointer) -> gboolean {
           gtk_widget_queue_draw(w);
           return G_SOURCE_CONTINUE;
         }, nullptr, nullptr);
         return box;
       },
       [](GdkPixbuf* p) { return bool(lvtest::nearColour(at(p, 80, 120), at(p, 240, 120), 40)); },
       [](GdkPixbuf* p) { return looksRed(at(p, 80, 120)); }, [](GdkPixbuf* p) { return looksGreen(at(p, 80, 120)); },
       false},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.place);
    int broken = 0;
    bool first = false, second = false;
    EXPECT_TRUE(watch(30, [&](GdkPixbuf*) { return first && second; }, [&](GdkPixbuf* picture) {
      if (!c.holds(picture)) ++broken;
      first = first || c.first(picture);
      second = second || c.second(picture);
    })) << "first sight seen " << first << ", second sight seen " << second;
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(counts().straight > 0, c.straight) << "painted " << counts().painted << ", straight " << counts().straight;
    TearDown();
    video_.reset();
    window_ = nullptr;
  }
}

// The end of a fade leaves the whole video to the frames, which go straight into the window
// again, in their own colours.
TEST_F(VideoFramePathTest, FramesGoStraightAgainOnceAFadeEnds) {
  GtkWidget* fading = nullptr;
  play([&](GtkWidget* frames) {
    fading = fractionBox();
    cv::placementBoxPut(fading, frames, cv::Placement{});
    cv::placementBoxSetOpacity(fading, 0.5);
    return fading;
  });
  EXPECT_TRUE(watch(10, [](GdkPixbuf*) { return true; }, [](GdkPixbuf*) {}));
  EXPECT_EQ(counts().straight, 0u);
  cv::placementBoxSetOpacity(fading, 1.0);
  bool red = false, green = false;
  EXPECT_TRUE(watch(30, [&](GdkPixbuf*) { return red && green; }, [&](GdkPixbuf* picture) {
    red = red || looksRed(at(picture, 160, 120));
    green = green || looksGreen(at(picture, 160, 120));
  })) << "red seen " << red << ", green seen " << green;
  EXPECT_GT(counts().straight, 10u);
}

}  // namespace
