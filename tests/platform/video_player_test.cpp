// The GStreamer video player with clips made by ffmpeg, shown in a window on a private X server.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <time.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gst_video_player.hpp"
#include "platform/video_frame_view.hpp"
#include "platform/video_player.hpp"
#include "core/paths.hpp"
#include "support/test_clips.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::json;
using lv::Millis;
using lvtest::looksBlue;
using lvtest::looksRed;
using lvtest::pixelOf;

constexpr int kClipMillis = 1600;
// Playback runs on the pipeline's real clock: waits for what it reaches are bounds for an event,
// wide enough for a machine busy with other work.
constexpr int kPlayBoundMs = 30000;

// A 320x240, 30 fps, VP8 + Vorbis clip of 1.6 s with a moving test pattern.
const std::string& clip() {
  return lvtest::madeOnce("clip.webm", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i",
                                        "sine=frequency=440", "-t", "1.6", "-c:v", "libvpx", "-deadline", "realtime",
                                        "-cpu-used", "8", "-b:v", "800k", "-c:a", "libvorbis", "-threads", "1"});
}

// A silent VP8 clip from an ffmpeg lavfi source.
const std::string& silentClip(const std::string& name, const std::string& source) {
  return lvtest::madeOnce(name, {"-f", "lavfi", "-i", source, "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used",
                                 "8", "-b:v", "800k", "-threads", "1"});
}

// 320x240, 1 s: the left half red, the right half blue.
const std::string& halvesClip() {
  return silentClip("halves.webm", "color=c=red:s=320x240:r=30:d=1,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill");
}

// 2560x1440, a few frames: larger than 1080p.
const std::string& largeClip() { return silentClip("large.webm", "testsrc=size=2560x1440:rate=30:duration=0.2"); }

// The name of the video decoder the pipeline chose.
std::string videoDecoder(GstElement* pipeline) {
  std::string name;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (klass && std::string(klass).find("Decoder/Video") != std::string::npos) name = GST_OBJECT_NAME(factory);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return name;
}

// Whether an element the factory makes is in the pipeline.
bool holdsElementOf(GstElement* pipeline, const char* factoryName) {
  bool found = false;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0) found = true;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// The size of the frames reaching the frame view's sink.
std::pair<int, int> sinkFrameSize(GstElement* pipeline) {
  std::pair<int, int> size{0, 0};
  GValue item = G_VALUE_INIT;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "appsink") == 0) {
      GstPad* pad = gst_element_get_static_pad(element, "sink");
      if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &size.first);
        gst_structure_get_int(s, "height", &size.second);
        gst_caps_unref(caps);
      }
      gst_object_unref(pad);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return size;
}

// Share of the pixels that differ between two screenshots of the same size.
double differingShare(GdkPixbuf* a, GdkPixbuf* b) {
  int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a), n = gdk_pixbuf_get_n_channels(a);
  int stride = gdk_pixbuf_get_rowstride(a);
  const guchar* pa = gdk_pixbuf_read_pixels(a);
  const guchar* pb = gdk_pixbuf_read_pixels(b);
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* qa = pa + y * stride + x * n;
      const guchar* qb = pb + y * stride + x * n;
      if (std::abs(qa[0] - qb[0]) + std::abs(qa[1] - qb[1]) + std::abs(qa[2] - qb[2]) > 30) ++differing;
    }
  return double(differing) / (w * h);
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(clip().empty()) << "ffmpeg could not make the test clip";
    gtk_init(nullptr, nullptr);
    lv::VideoBackend::setGlobalOptions(json::object());
  }
  void TearDown() override {
    if (controller_) lvtest::waitFor(controller_->dispose());
    if (window_) gtk_widget_destroy(window_);
    lv::VideoBackend::setGlobalOptions(json::object());
  }
  std::shared_ptr<lv::VideoController> open(const std::string& path, bool show = true) {
    controller_ = lv::VideoBackend::instance().createFile(path);
    if (show) {
      window_ = lvtest::testWindow(320, 240);
      gtk_container_add(GTK_CONTAINER(window_), controller_->frameView());
      gtk_widget_show_all(window_);
    }
    return controller_;
  }
  GstElement* pipeline() { return static_cast<lv::GstVideoController*>(controller_.get())->pipeline(); }

  std::shared_ptr<lv::VideoController> controller_;
  GtkWidget* window_ = nullptr;
};

TEST_F(VideoPlayerTest, PlaysLoopsAndTheFramesMoveOnScreen) {
  auto video = open(clip());
  int changes = 0;
  bool wrapped = false;
  Millis last{0};
  video->addListener([&] {
    ++changes;
    if (video->value().playing && video->value().position + Millis(500) < last) wrapped = true;
    last = video->value().position;
  });
  lvtest::waitFor(video->initialize());
  const lv::VideoValue& value = video->value();
  EXPECT_TRUE(value.initialized);
  EXPECT_FALSE(value.hasError());
  EXPECT_NEAR(value.duration.count(), kClipMillis, 100);
  EXPECT_EQ(value.width, 320);
  EXPECT_EQ(value.height, 240);
  EXPECT_GT(changes, 0);

  lvtest::waitFor(video->setLooping(true));
  lvtest::waitFor(video->setVolume(0.5));
  lvtest::waitFor(video->play());
  EXPECT_TRUE(video->value().playing);
  EXPECT_TRUE(video->value().looping);
  // The picture moves on while it plays: the screen differs from what it showed before, however
  // slowly a busy machine plays.
  lvtest::pumpLoop(300);
  GdkPixbuf* first = lvtest::windowShot(window_, 0, 0, 320, 240);
  ASSERT_TRUE(first);
  double changed = 0;
  EXPECT_TRUE(lvtest::runLoopUntil([&] {
    GdkPixbuf* later = lvtest::windowShot(window_, 0, 0, 320, 240);
    if (later) changed = differingShare(first, later), g_object_unref(later);
    return changed > 0.01;
  }, kPlayBoundMs)) << "the picture did not change; share of pixels that differ: " << changed;
  g_object_unref(first);

  EXPECT_TRUE(lvtest::runLoopUntil([&] { return wrapped; }, kPlayBoundMs)) << "the video did not start again";
  lvtest::pumpLoop(300);
  EXPECT_TRUE(video->value().playing);
  EXPECT_LT(video->value().position, video->value().duration);
}

// A flush empties the queues and restarts the clock's reckoning: the first frames after it
// come late and the sink drops them. Looping passes follow each other without one.
TEST_F(VideoPlayerTest, LoopingPassesFollowEachOtherWithoutFlushingThePipeline) {
  auto video = open(clip());
  int wraps = 0;
  Millis last{0};
  video->addListener([&] {
    if (video->value().playing && video->value().position + Millis(500) < last) ++wraps;
    last = video->value().position;
  });
  lvtest::waitFor(video->initialize());
  lvtest::waitFor(video->setLooping(true));
  GstElement* sink = nullptr;
  g_object_get(pipeline(), "video-sink", &sink, nullptr);
  ASSERT_TRUE(sink);
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  ASSERT_TRUE(pad);
  std::atomic<int> flushes{0};
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
      [](GstPad*, GstPadProbeInfo* info, gpointer n) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START) ++*static_cast<std::atomic<int>*>(n);
        return GST_PAD_PROBE_OK;
      },
      &flushes, nullptr);
  lvtest::waitFor(video->play());
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return wraps >= 2; }, 8000)) << "the video did not loop twice";
  lvtest::pumpLoop(300);
  EXPECT_EQ(flushes.load(), 0);
  EXPECT_TRUE(video->value().playing);
  EXPECT_FALSE(video->value().hasError());
  // The passes go on rendering: frames keep reaching the screen after the loops.
  GdkPixbuf* first = lvtest::windowShot(window_, 0, 0, 320, 240);
  lvtest::pumpLoop(500);
  GdkPixbuf* second = lvtest::windowShot(window_, 0, 0, 320, 240);
  ASSERT_TRUE(first && second);
  EXPECT_GT(differingShare(first, second), 0.01) << "the picture stood still after the loops";
  g_object_unref(first);
  g_object_unref(second);
  gst_object_unref(pad);
  gst_object_unref(sink);
}

TEST_F(VideoPlayerTest, WithoutLoopingItStopsAtTheEndAndPlayStartsItAgain) {
  auto video = open(clip(), false);
  lvtest::waitFor(video->initialize());
  lvtest::waitFor(video->play());
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !video->value().playing; }, kPlayBoundMs));
  EXPECT_EQ(video->value().position, video->value().duration);
  lvtest::waitFor(video->play());
  lvtest::pumpLoop(400);
  EXPECT_TRUE(video->value().playing);
  EXPECT_LT(video->value().position, Millis(kClipMillis / 2));
}

TEST_F(VideoPlayerTest, PauseHoldsThePositionSeekMovesItVolumeIsClamped) {
  auto video = open(clip(), false);
  lvtest::waitFor(video->initialize());
  lvtest::waitFor(video->play());
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return video->value().position > Millis(200); }, kPlayBoundMs));
  lvtest::waitFor(video->pause());
  EXPECT_FALSE(video->value().playing);
  Millis held = video->value().position;
  EXPECT_GT(held, Millis(200));
  lvtest::pumpLoop(400);
  EXPECT_EQ(video->value().position, held);

  lvtest::waitFor(video->seekTo(Millis(1000)));
  EXPECT_EQ(video->value().position, Millis(1000));
  lvtest::pumpLoop(300);
  EXPECT_NEAR(video->value().position.count(), 1000, 50);

  double volume = 0;
  lvtest::waitFor(video->setVolume(1.7));
  g_object_get(pipeline(), "volume", &volume, nullptr);
  EXPECT_EQ(video->value().volume, 1.0);
  EXPECT_DOUBLE_EQ(volume, 1.0);
  lvtest::waitFor(video->setVolume(-0.5));
  g_object_get(pipeline(), "volume", &volume, nullptr);
  EXPECT_EQ(video->value().volume, 0.0);
  EXPECT_DOUBLE_EQ(volume, 0.0);
}

TEST_F(VideoPlayerTest, WhatCannotBeOpenedFailsWithADescription) {
  lvtest::TempHome home;
  std::string notVideo = home.path("not-a-video.webm");
  std::ofstream(notVideo) << "plain text, not a video";
  for (const std::string& path : {notVideo, home.path("missing.mp4")}) {
    SCOPED_TRACE(path);
    auto video = open(path, false);
    int changes = 0;
    video->addListener([&] { ++changes; });
    lv::Future<void> opened = video->initialize();
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return opened.isDone(); }, 10000));
    EXPECT_TRUE(opened.failed());
    EXPECT_TRUE(video->value().hasError());
    EXPECT_FALSE(video->value().initialized);
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(video->value().errorDescription->empty());
    lvtest::waitFor(video->dispose());
  }
}

// A file of sound alone opens in playbin as well as a video; so does an AV1 clip with sound
// when no AV1 decoder is installed. Neither has a picture to show.
TEST_F(VideoPlayerTest, AVideoWithoutAPictureToShowFailsSayingWhatIsMissing) {
  lvtest::TempHome home;
  auto made = [&](const std::string& name, std::vector<std::string> arguments) {
    const std::string out = home.path(name);
    return lvtest::ffmpegMake(out, arguments) ? out : std::string();
  };
  const std::string sound = made("sound.webm", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libvorbis"});
  const std::string av1 = made("av1.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                           "-i", "sine=frequency=440:duration=1", "-c:v", "libaom-av1", "-cpu-used", "8",
                                           "-c:a", "libvorbis"});
  ASSERT_FALSE(sound.empty());
  ASSERT_FALSE(av1.empty());
  auto openingError = [&](const std::string& path) {
    auto video = open(path, false);
    lv::Future<void> opened = video->initialize();
    EXPECT_TRUE(lvtest::runLoopUntil([&] { return opened.isDone(); }, kPlayBoundMs));
    EXPECT_TRUE(opened.failed());
    EXPECT_FALSE(video->value().initialized);
    std::string error = video->value().errorDescription.value_or("");
    lvtest::waitFor(video->dispose());
    controller_.reset();
    return error;
  };
  EXPECT_NE(openingError(sound).find("no picture"), std::string::npos);

  // The AV1 decoders taken out of the choice, as on a machine without them.
  std::vector<std::pair<GstPluginFeature*, guint>> withheld;
  GstCaps* av1Caps = gst_caps_from_string("video/x-av1");
  GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
  for (GList* d = decoders; d; d = d->next) {
    auto* factory = GST_ELEMENT_FACTORY(d->data);
    if (!gst_element_factory_can_sink_any_caps(factory, av1Caps)) continue;
    withheld.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(factory)), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
  }
  gst_plugin_feature_list_free(decoders);
  gst_caps_unref(av1Caps);
  ASSERT_FALSE(withheld.empty()) << "no AV1 decoder is installed";
  const std::string error = openingError(av1);
  for (auto& [feature, rank] : withheld) {
    gst_plugin_feature_set_rank(feature, rank);
    gst_object_unref(feature);
  }
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_NE(error.find("AV1"), std::string::npos) << error;

  // With its decoder the same clip opens with its picture.
  auto video = open(av1, false);
  lvtest::waitFor(video->initialize());
  EXPECT_TRUE(video->value().initialized);
  EXPECT_EQ(video->value().width, 160);
}

TEST_F(VideoPlayerTest, SafeVideoDecodesWithTheSoftwareFfmpegDecoders) {
  auto decoderWith = [&](const json& options) {
    lv::VideoBackend::setGlobalOptions(options);
    auto video = open(clip(), false);
    lvtest::waitFor(video->initialize());
    std::string name = videoDecoder(pipeline());
    lvtest::waitFor(video->dispose());
    return name;
  };
  // Without the option the pipeline picks the libvpx decoder, which outranks FFmpeg's for VP8.
  EXPECT_EQ(decoderWith(json::object()), "vp8dec");
  EXPECT_EQ(decoderWith(json{{"video.decoders", json::array({"FFmpeg"})}}), "avdec_vp8");
  EXPECT_EQ(decoderWith(json{{"platforms", json::array({"linux"})}}), "vp8dec");
}

// The FFmpeg decoder's frame threads: at most two up to 1080p and four for larger pictures (more
// only hold pictures).
TEST_F(VideoPlayerTest, TheFfmpegDecoderUsesAtMostTwoThreadsUpTo1080pAndFourAbove) {
  ASSERT_FALSE(largeClip().empty()) << "ffmpeg could not make the large clip";
  lv::VideoBackend::setGlobalOptions(json{{"video.decoders", json::array({"FFmpeg"})}});
  auto threadsFor = [&](const std::string& path) {
    auto video = open(path, false);
    lvtest::waitFor(video->initialize());
    int threads = -1;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      auto* element = GST_ELEMENT(g_value_get_object(&item));
      GstElementFactory* factory = gst_element_get_factory(element);
      if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_")) g_object_get(element, "max-threads", &threads, nullptr);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    lvtest::waitFor(video->dispose());
    controller_.reset();
    return threads;
  };
  EXPECT_EQ(threadsFor(clip()), int(std::min(2u, g_get_num_processors())));
  EXPECT_EQ(threadsFor(largeClip()), int(std::min(4u, g_get_num_processors())));
}

// A decoder that renders into its pool's pictures while FFmpeg still holds them as references
// has to copy each one into fresh memory before it hands it on, a page fault per page of every
// frame. Frames that leave the decoder in the pool's own pictures are reused instead.
TEST_F(VideoPlayerTest, TheFfmpegDecoderHandsOnFramesOfItsPoolNotFreshCopies) {
  lv::VideoBackend::setGlobalOptions(json{{"video.decoders", json::array({"FFmpeg"})}});
  auto video = open(clip());
  lvtest::waitFor(video->setLooping(true));
  lvtest::waitFor(video->initialize());
  GstElement* decoder = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline()));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_")) decoder = GST_ELEMENT(gst_object_ref(element));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  ASSERT_TRUE(decoder) << "no FFmpeg decoder in the pipeline";
  struct Seen {
    std::mutex lock;
    int frames = 0, pooled = 0;
  } seen;
  GstPad* pad = gst_element_get_static_pad(decoder, "src");
  gulong probe = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        std::lock_guard<std::mutex> hold(s->lock);
        ++s->frames;
        if (GST_PAD_PROBE_INFO_BUFFER(info)->pool) ++s->pooled;
        return GST_PAD_PROBE_OK;
      },
      &seen, nullptr);
  lvtest::waitFor(video->play());
  auto frames = [&] {
    std::lock_guard<std::mutex> hold(seen.lock);
    return seen.frames;
  };
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return frames() >= 20; }, lvtest::kEventBoundMs)) << frames() << " frames";
  lvtest::waitFor(video->pause());
  gst_pad_remove_probe(pad, probe);
  gst_object_unref(pad);
  gst_object_unref(decoder);
  std::lock_guard<std::mutex> hold(seen.lock);
  EXPECT_EQ(seen.pooled, seen.frames) << "frames copied out of the decoder's pool";
}

TEST_F(VideoPlayerTest, FramesLargerThanTheMaximumSizeAreScaledDownKeepingTheirShape) {
  lv::VideoBackend::setGlobalOptions(json{{"maxWidth", 160}, {"maxHeight", 160}, {"fitMaxSize", true}});
  auto video = open(clip());
  lvtest::waitFor(video->initialize());
  lvtest::waitFor(video->play());
  lvtest::pumpLoop(300);
  EXPECT_EQ(sinkFrameSize(pipeline()), std::make_pair(160, 120));
  EXPECT_EQ(video->value().width, 320);
  lvtest::waitFor(video->dispose());
  gtk_widget_destroy(window_);
  window_ = nullptr;

  lv::VideoBackend::setGlobalOptions(json{{"maxWidth", 160}, {"maxHeight", 160}});
  auto uncapped = open(clip());
  lvtest::waitFor(uncapped->initialize());
  lvtest::waitFor(uncapped->play());
  lvtest::pumpLoop(300);
  EXPECT_EQ(sinkFrameSize(pipeline()), std::make_pair(320, 240));
}

namespace {
void serveClip(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  gchar* data = nullptr;
  gsize length = 0;
  g_file_get_contents(clip().c_str(), &data, &length, nullptr);
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "video/webm", SOUP_MEMORY_TAKE, data, length);
}
}  // namespace

// A clip stored lying on its side with an orientation tag is shown upright: the view asks for the
// upright size and the picture is turned where it is drawn, by the tag's quarter turn (the stored
// left side goes to the bottom for 90, to the top for 270), with no filter in the pipeline
// turning every frame.
TEST_F(VideoPlayerTest, AClipTaggedAsTurnedIsShownUprightWithoutATurningFilter) {
  lvtest::TempHome home;
  const std::string stored = home.path("stored.mp4");
  // Left half red, right half blue, 320x240.
  ASSERT_TRUE(lvtest::ffmpegMake(stored, {"-f", "lavfi", "-i",
                                          "color=c=red:s=320x240:r=30:d=1,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  struct Case {
    const char* rotate;  // the tag, none for an untagged clip
    std::pair<int, int> viewSize;
    bool redOnTop, redOnLeft;
  };
  for (const Case& c : {Case{nullptr, {320, 240}, false, true}, Case{"90", {240, 320}, false, false},
                        Case{"270", {240, 320}, true, false}}) {
    SCOPED_TRACE(c.rotate ? c.rotate : "untagged");
    std::string path = stored;
    if (c.rotate) {
      path = home.path(std::string("turned") + c.rotate + ".mp4");
      ASSERT_TRUE(lvtest::ffmpegMake(path, {"-i", stored, "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + c.rotate}));
    }
    controller_ = lv::VideoBackend::instance().createFile(path);
    window_ = lvtest::testWindow(c.viewSize.first, c.viewSize.second);
    GtkWidget* view = controller_->frameView();
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show_all(window_);
    lvtest::waitFor(controller_->initialize());
    lvtest::waitFor(controller_->play());
    auto asked = [&] {
      int w = 0, h = 0;
      gtk_widget_get_preferred_width(view, nullptr, &w);
      gtk_widget_get_preferred_height(view, nullptr, &h);
      return std::make_pair(w, h);
    };
    EXPECT_TRUE(lvtest::runLoopUntil([&] { return asked() == c.viewSize; }, kPlayBoundMs))
        << asked().first << "x" << asked().second;
    const int w = c.viewSize.first, h = c.viewSize.second;
    // Where red and blue lie: top and bottom for a turned clip, left and right for an upright one.
    const std::pair<int, int> first = c.rotate ? std::pair{w / 2, h / 4} : std::pair{w / 4, h / 2};
    const std::pair<int, int> second = c.rotate ? std::pair{w / 2, h * 3 / 4} : std::pair{w * 3 / 4, h / 2};
    const bool redFirst = c.rotate ? c.redOnTop : c.redOnLeft;
    GdkPixbuf* shot = nullptr;
    const bool shown = lvtest::runLoopUntil([&] {
      if (shot) g_object_unref(shot);
      shot = lvtest::windowShot(window_, 0, 0, w, h);
      if (!shot) return false;
      const auto a = pixelOf(shot, first.first, first.second), b = pixelOf(shot, second.first, second.second);
      return redFirst ? looksRed(a) && looksBlue(b) : looksBlue(a) && looksRed(b);
    }, kPlayBoundMs);
    EXPECT_TRUE(shown) << "the picture is not shown the way its tag says";
    if (shot) g_object_unref(shot);
    EXPECT_FALSE(holdsElementOf(pipeline(), "videoflip"));
    lvtest::waitFor(controller_->dispose());
    controller_.reset();
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

// Phones store portrait 4K clips lying on their side: turning one costs about what showing the
// untagged clip does, so it paints at least half as many frames in the same run. The clip is
// plain, quick to decode, so what is measured is the way from the decoder to the screen.
TEST_F(VideoPlayerTest, ATurned4kClipPaintsAtLeastHalfTheFramesOfTheUntaggedClip) {
  lvtest::TempHome home;
  const std::string upright = home.path("4k.mp4"), turned = home.path("4k-turned.mp4");
  ASSERT_TRUE(lvtest::ffmpegMake(upright, {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=2", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  ASSERT_TRUE(lvtest::ffmpegMake(turned, {"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=90"}));
  auto paintedIn = [&](const std::string& path, int width, int height) -> long long {
    controller_ = lv::VideoBackend::instance().createFile(path);
    window_ = lvtest::testWindow(width, height);
    gtk_container_add(GTK_CONTAINER(window_), controller_->frameView());
    gtk_widget_show_all(window_);
    lvtest::waitFor(controller_->initialize());
    lvtest::waitFor(controller_->setLooping(true));
    lvtest::waitFor(controller_->play());
    lvtest::pumpLoop(1000);
    const auto before = lv::videoFrameCounts(controller_->frameView()).painted;
    lvtest::pumpLoop(3000);
    const long long painted = lv::videoFrameCounts(controller_->frameView()).painted - before;
    lvtest::waitFor(controller_->dispose());
    controller_.reset();
    gtk_widget_destroy(window_);
    window_ = nullptr;
    return painted;
  };
  const long long untagged = paintedIn(upright, 480, 270);
  const long long tagged = paintedIn(turned, 270, 480);
  EXPECT_GT(untagged, 0);
  EXPECT_GE(tagged * 2, untagged) << "turned " << tagged << " frames, untagged " << untagged;
}

double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Picture files given as a video have no frame times to play by (an animated GIF stood still on
// its second frame with a core busy): they fail to open as videos that cannot play, and leave
// the processor idle. A clip whose frames are pictures (motion JPEG in a container) still plays.
TEST_F(VideoPlayerTest, APictureFileGivenAsAVideoFailsToOpenAndLeavesTheProcessorIdle) {
  lvtest::TempHome home;
  const std::string gif = home.path("moving.gif"), png = home.path("still.png"), mjpeg = home.path("mjpeg.avi");
  ASSERT_TRUE(lvtest::ffmpegMake(gif, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2"}));
  ASSERT_TRUE(lvtest::ffmpegMake(png, {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"}));
  ASSERT_TRUE(lvtest::ffmpegMake(mjpeg, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=1", "-c:v", "mjpeg"}));
  for (const auto& [path, type] : {std::pair{gif, "image/gif"}, std::pair{png, "image/png"}}) {
    SCOPED_TRACE(path);
    auto video = open(path);
    lv::Future<void> opened = video->initialize();
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return opened.isDone(); }, kPlayBoundMs));
    EXPECT_TRUE(opened.failed());
    EXPECT_FALSE(video->value().initialized);
    EXPECT_EQ(video->value().errorDescription.value_or(""),
              "the video cannot play: " + path + " is a picture (" + type + "), not a video");
    const double from = processorSeconds();
    lvtest::pumpLoop(1000);
    const double used = processorSeconds() - from;
    EXPECT_LT(used, 0.3) << used << " s of processor time in the second after it failed";
    lvtest::waitFor(video->dispose());
    controller_.reset();
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
  auto clip = open(mjpeg);
  lvtest::waitFor(clip->initialize());
  EXPECT_TRUE(clip->value().initialized) << clip->value().errorDescription.value_or("");
}

// VP9 with alpha in WebM: where the stream is transparent, what lies under the video shows.
TEST_F(VideoPlayerTest, ATransparentVideoShowsWhatLiesUnderItWhereItIsTransparent) {
  lvtest::TempHome home;
  const std::string clip = home.path("alpha.webm");
  // The left half opaque red, the right half fully transparent.
  ASSERT_TRUE(lvtest::ffmpegMake(clip, {"-f", "lavfi", "-i",
                                        "color=c=red:s=320x240:r=30:d=1[c];color=c=white:s=160x240:r=30:d=1[w];"
                                        "color=c=black:s=160x240:r=30:d=1[b];[w][b]hstack,format=gray[m];"
                                        "[c][m]alphamerge,format=yuva420p",
                                        "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-deadline",
                                        "realtime", "-cpu-used", "8"}));
  controller_ = lv::VideoBackend::instance().createFile(clip);
  window_ = lvtest::testWindow(320, 240);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), lvtest::coloredArea(0, 1, 0));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controller_->frameView());
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_show_all(window_);
  lvtest::waitFor(controller_->initialize());
  lvtest::waitFor(controller_->setLooping(true));
  lvtest::waitFor(controller_->play());
  GdkPixbuf* shot = nullptr;
  const bool shown = lvtest::runLoopUntil([&] {
    if (shot) g_object_unref(shot);
    shot = lvtest::windowShot(window_, 0, 0, 320, 240);
    return shot && looksRed(pixelOf(shot, 80, 120)) && lvtest::looksGreen(pixelOf(shot, 240, 120));
  }, kPlayBoundMs);
  ASSERT_TRUE(shot);
  const auto left = pixelOf(shot, 80, 120), right = pixelOf(shot, 240, 120);
  EXPECT_TRUE(shown) << "left " << int(left.r) << "," << int(left.g) << "," << int(left.b) << ", right "
                     << int(right.r) << "," << int(right.g) << "," << int(right.b);
  g_object_unref(shot);
  // Frame after frame, the transparent half stays what lies under it (a frame is not drawn over the one before).
  lvtest::pumpLoop(600);
  shot = lvtest::windowShot(window_, 0, 0, 320, 240);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(lvtest::looksGreen(pixelOf(shot, 240, 120)));
  EXPECT_TRUE(looksRed(pixelOf(shot, 80, 120)));
  g_object_unref(shot);
}

TEST_F(VideoPlayerTest, PlaysFromANetworkUrl) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serveClip, nullptr, nullptr);
  ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
  GSList* uris = soup_server_get_uris(server);
  gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  std::string url = std::string(base) + "clip.webm";
  g_free(base);

  controller_ = lv::VideoBackend::instance().createNetwork(url);
  EXPECT_EQ(controller_->source(), url);
  lvtest::waitFor(controller_->initialize());
  EXPECT_NEAR(controller_->value().duration.count(), kClipMillis, 100);
  lvtest::waitFor(controller_->play());
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return controller_->value().position > Millis(300); }, kPlayBoundMs));
  lvtest::waitFor(controller_->dispose());
  controller_.reset();
  g_object_unref(server);
}

// Over HTTPS from a server whose authority only LUMENVIA_CA_FILE names, as the player's other
// connections trust it.
TEST_F(VideoPlayerTest, PlaysOverHttpsTrustingTheAuthoritiesOfThePlayersOwnConnections) {
  lvtest::TrustCa trust(lvtest::testPki().caFile);
  lvtest::TlsTestServer server;
  server.on("/clip.webm", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, lv::readFileText(clip()).value_or(""), "video/webm");
  });
  controller_ = lv::VideoBackend::instance().createNetwork(server.url("/clip.webm"));
  lvtest::waitFor(controller_->initialize());
  EXPECT_FALSE(controller_->value().hasError()) << controller_->value().errorDescription.value_or("");
  EXPECT_NEAR(controller_->value().duration.count(), kClipMillis, 100);
  lvtest::waitFor(controller_->dispose());
  controller_.reset();
}

TEST_F(VideoPlayerTest, DisposeTakesTheFrameViewOffTheScreenAndEndsTheControls) {
  auto video = open(clip());
  lvtest::waitFor(video->initialize());
  GtkWidget* frames = video->frameView();
  ASSERT_EQ(gtk_widget_get_parent(frames), window_);
  lvtest::waitFor(video->dispose());
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window_)), nullptr);
  EXPECT_EQ(video->frameView(), nullptr);
  EXPECT_TRUE(video->play().failed());
  EXPECT_TRUE(video->seekTo(Millis(0)).failed());
  EXPECT_FALSE(video->dispose().failed());
}

// The view paints the picture itself: its colours as they are (red stays red, not blue), stretched
// to whatever shape the area has, edge to edge, with nothing of the window showing around it.
TEST_F(VideoPlayerTest, ThePictureIsStretchedOverTheWholeViewInItsOwnColours) {
  ASSERT_FALSE(halvesClip().empty()) << "ffmpeg could not make the two-colour clip";
  controller_ = lv::VideoBackend::instance().createFile(halvesClip());
  window_ = lvtest::testWindow(640, 120);
  gtk_container_add(GTK_CONTAINER(window_), controller_->frameView());
  gtk_widget_show_all(window_);
  lvtest::waitFor(controller_->initialize());
  GdkPixbuf* shot = nullptr;
  // The first frame reaches the screen already while paused.
  bool shown = lvtest::runLoopUntil([&] {
    if (shot) g_object_unref(shot);
    shot = lvtest::windowShot(window_, 0, 0, 640, 120);
    return shot && looksRed(pixelOf(shot, 100, 60)) && looksBlue(pixelOf(shot, 540, 60));
  }, kPlayBoundMs);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shown) << "no red left half and blue right half on screen";
  for (auto [x, y] : {std::pair{0, 0}, {0, 119}, {300, 0}, {300, 119}}) EXPECT_TRUE(looksRed(pixelOf(shot, x, y))) << x << "," << y;
  for (auto [x, y] : {std::pair{639, 0}, {639, 119}, {340, 0}, {340, 119}})
    EXPECT_TRUE(looksBlue(pixelOf(shot, x, y))) << x << "," << y;
  g_object_unref(shot);
}

TEST_F(VideoPlayerTest, DisposeLogsTheFramesOfTheWholePlayAcrossLoops) {
  lvtest::TempHome home;
  auto video = open(clip());
  bool wrapped = false;
  Millis last{0};
  video->addListener([&] {
    if (video->value().playing && video->value().position + Millis(500) < last) wrapped = true;
    last = video->value().position;
  });
  lvtest::waitFor(video->initialize());
  lvtest::waitFor(video->setLooping(true));
  lvtest::waitFor(video->play());
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return wrapped; }, kPlayBoundMs)) << "the video did not start again";
  // A dozen frames into the second pass.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return video->value().position > Millis(400); }, kPlayBoundMs));
  const Millis reached = video->value().position;
  lvtest::waitFor(video->dispose());

  std::string line;
  lvtest::runLoopUntil([&] {
    std::ifstream log(lv::debugLogPath());
    for (std::string l; std::getline(log, l);)
      if (l.find("[VideoPlayer] frames of " + clip() + ": rendered ") != std::string::npos) line = l;
    return !line.empty();
  }, kPlayBoundMs);
  ASSERT_FALSE(line.empty()) << "no frames line in the debug log";
  long long rendered = -1, dropped = -1, painted = -1, replaced = -1;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find(": rendered "),
                        ": rendered %lld, dropped %lld, painted %lld, replaced before painting %lld", &rendered, &dropped,
                        &painted, &replaced),
            4)
      << line;
  // The count goes on over the loop's seek back to the start: it holds more than the frames of
  // the second pass could make up (30 per second up to where it was stopped, and a few more
  // before the stop took hold). A busy machine's decoder skips frames of its own that never reach
  // the sink, so the 48 frames of the first pass are not all counted.
  const long long secondPassAtMost = reached.count() * 30 / 1000 + 4;
  EXPECT_GT(rendered + dropped, secondPassAtMost + 5) << line << " (stopped at " << reached.count() << " ms)";
  EXPECT_GE(dropped, 0);
  // Every frame the sink passed on was either painted or replaced by a newer one first; the
  // frame shown while paused is passed on twice (when it arrives and when play starts).
  EXPECT_GT(painted, 0) << line;
  EXPECT_GE(replaced, 0);
  EXPECT_LE(painted + replaced, rendered + 1) << line;
  EXPECT_GE(painted + replaced, rendered - 1) << line;
}

}  // namespace
