// Media elements inside a campaign's zones: an image, an SVG, a sticker and a text zone side by
// side; a real H.264 clip that plays and loops; and large SVG stickers and HTML text that
// neither crash nor hold the main loop up.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <iostream>

#include "platform/html_fragment_view.hpp"
#include "platform/video_player.hpp"
#include "zone_media_fixture.hpp"

namespace mediatest {
namespace {

using lv::ordered_json;
using lv::campaign_view::VideoPlayerWidget;

// Whether some HTML fragment view inside a widget tree has its picture for its current size.
bool holdsRenderedFragment(GtkWidget* root) {
  if (lv::htmlFragmentRendered(root)) return true;
  bool found = false;
  if (GTK_IS_CONTAINER(root)) {
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer p) {
      auto* f = static_cast<bool*>(p);
      if (!*f) *f = holdsRenderedFragment(child);
    }, &found);
  }
  return found;
}

TEST_F(ZoneMediaTest, ImageSvgStickerAndTextZonesShowTheirContent) {
  std::string png = pictureFile("green.png", kGreen, 64, 64);
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=10 height=10 fill=#0000ff /></svg>";
  ordered_json zones = ordered_json::array(
      {zone(1, 0, 0, 320, 180, item("i", "image", png)), zone(2, 320, 0, 320, 180, item("s", "svg", svg)),
       zone(3, 0, 180, 320, 180,
            item("k", "sticker", "", {{"html", "<div style=\"width:200px;height:100px;background:#ffff00\"></div>"}})),
       zone(4, 320, 180, 320, 180,
            item("t", "text", "", {{"text", "WORDS"}, {"fontSize", 48}, {"fill", "#ff0000"}}))});
  lv::CampaignView* view = showCampaign(zones, 640, 360);
  ASSERT_EQ(view->screen(), lv::CampaignView::Screen::zones);

  EXPECT_TRUE(near(pixel(5, 5), kGreen)) << pixel(5, 5);
  EXPECT_TRUE(near(pixel(315, 175), kGreen));
  // The square SVG is fitted into the middle of its 320 x 180 zone (drawn on a worker, it comes
  // on a later frame).
  EXPECT_TRUE(waitForPixel(480, 90, kBlue)) << pixel(480, 90);
  EXPECT_TRUE(near(pixel(395, 5), kBlue));
  EXPECT_FALSE(near(pixel(385, 90), kBlue)) << "the SVG was stretched";
  EXPECT_TRUE(waitForPixel(160, 270, Rgb{255, 255, 0}));
  EXPECT_FALSE(near(pixel(40, 190), Rgb{255, 255, 0})) << "the sticker was not centred";
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return countPixels(shot, 340, 200, 280, 140, looksRed) > 300; }))
      << "no text in the text zone";
}

// A 320 x 240 H.264 clip of 1.6 s with a moving test pattern.
struct H264Clip {
  std::string path;
  H264Clip() {
    gchar* dir = g_dir_make_tmp("lumenvia-h264-XXXXXX", nullptr);
    std::string out = std::string(dir) + "/clip.mp4";
    g_free(dir);
    const gchar* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=320x240:rate=30", "-t", "1.6", "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p", "-threads", "1", out.c_str(), nullptr};
    gint status = -1;
    if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr))
      path = out;
  }
  ~H264Clip() {
    if (path.empty()) return;
    gchar* folder = g_path_get_dirname(path.c_str());
    g_remove(path.c_str());
    g_rmdir(folder);
    g_free(folder);
  }
};

TEST_F(ZoneMediaTest, ARealH264ClipPlaysAndLoopsInItsZone) {
  H264Clip clip;
  ASSERT_FALSE(clip.path.empty()) << "ffmpeg could not make the clip";
  lv::VideoBackend::setGlobalOptions(lv::json::object());
  lv::CampaignView* view = showCampaign(ordered_json::array({zone(1, 0, 0, 320, 240, item("v", "video", clip.path))}),
                                        320, 240);
  VideoPlayerWidget* video = findVideo(view->widget());
  ASSERT_TRUE(video);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return std::string(video->shownName()) == "video"; }, lvtest::kEventBoundMs));
  auto controller = video->state().controller();
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->value().looping);
  bool wrapped = false;
  lv::Millis last{0};
  lv::ListenerHandle watch(*controller, [&] {
    if (controller->value().position + lv::Millis(500) < last) wrapped = true;
    last = controller->value().position;
  });
  lvtest::pumpLoop(700);  // past the cross-fade
  waitFrames(2);
  GdkPixbuf* first = screenshot();
  ASSERT_TRUE(first);
  // The picture moves on while it plays, however slowly a busy machine plays it.
  double changed = 0;
  EXPECT_TRUE(lvtest::runLoopUntil([&] {
    waitFrames(1);
    GdkPixbuf* later = screenshot();
    if (later) changed = differingShare(first, later, 0, 0, 320, 240), g_object_unref(later);
    return changed > 0.01;
  }, lvtest::kEventBoundMs)) << "the frames did not change; share of pixels that differ: " << changed;
  g_object_unref(first);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return wrapped; }, lvtest::kEventBoundMs)) << "the clip did not start again";
  lvtest::pumpLoop(300);
  EXPECT_TRUE(controller->value().playing);
}

// About 100 KB of shapes with unquoted attributes.
std::string largeShapesSvg() {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">";
  for (int i = 0; svg.size() < 100000; ++i)
    svg += "<circle cx=" + std::to_string(i * 37 % 1000) + " cy=" + std::to_string(i * 91 % 1000) +
           " r=12 fill=#ff0000 stroke=#000000 stroke-width=2/>";
  return svg + "</svg>";
}

// About 100 KB: an SVG carrying a raster picture of noise.
std::string largeRasterSvg(MediaTest& t, const std::string& pngPath) {
  (void)t;
  gchar* bytes = nullptr;
  gsize size = 0;
  g_file_get_contents(pngPath.c_str(), &bytes, &size, nullptr);
  std::string png(bytes, size);
  g_free(bytes);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 160 120\">"
         "<image width=\"160\" height=\"120\" xlink:href=\"data:image/png;base64," +
         base64(png) + "\"/></svg>";
}

std::string noisePng(const std::string& path, int width, int height) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* p = gdk_pixbuf_get_pixels(pb);
  guint32 seed = 12345;
  for (int i = 0; i < gdk_pixbuf_get_rowstride(pb) * height; ++i) {
    seed = seed * 1103515245 + 12345;
    p[i] = static_cast<guchar>(seed >> 24);
  }
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return path;
}

// How long these hold the main loop up is measured by bench/large_content_loop_gap.cpp.
TEST_F(ZoneMediaTest, LargeSvgStickersShowWithoutCrashing) {
  const std::string shapes = largeShapesSvg();
  ASSERT_GE(shapes.size(), 100000u);
  const std::string raster = largeRasterSvg(*this, noisePng(home.path("noise.png"), 160, 150));
  ASSERT_GE(raster.size(), 90000u);
  const std::string file = writeFile("big.svg", raster);

  ordered_json zones = ordered_json::array({zone(1, 0, 0, 320, 180, item("a", "sticker", "", {{"remoteSrc", shapes}})),
                                            zone(2, 320, 0, 320, 180, item("b", "sticker", "", {{"remoteSrc", file}}))});
  showCampaign(zones, 640, 360, true);
  // The inline sticker's red circles are drawn; the file's embedded picture shows fitted.
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return countPixels(shot, 0, 0, 320, 180, looksRed) > 2000 &&
           countPixels(shot, 320, 0, 320, 180, [](Rgb c) { return !near(c, Rgb{255, 255, 255}, 3); }) > 10000;
  }));
}

TEST_F(ZoneMediaTest, A120000CharacterHtmlTextShowsWithoutCrashing) {
  std::string html = "<div style=\"color:#ff0000;font-size:28px\">";
  for (int i = 0; html.size() < 120000 - 20; ++i) html += "<span>word" + std::to_string(i) + "</span> ";
  html += "</div>";
  ASSERT_GE(html.size(), 119000u);
  html.resize(120000 - 6, ' ');
  html += "</div>";
  {
    // The shared HTML renderer starts its web process once per program: not part of the text.
    GtkWidget* warm = lv::htmlFragmentView("<p>warm</p>", "");
    show(warm, 100, 40);
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::htmlFragmentRendered(warm); }));
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
  showCampaign(ordered_json::array({zone(1, 0, 0, 640, 360, item("t", "text", "", {{"html", html}}))}), 640, 360, true);
  // Laying out 120 000 characters takes the web process about a second here, and over a minute
  // when ten such tests share the processors with other work. Its picture is waited for without
  // looking at the screen meanwhile: a look per frame would take the processor from that work.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return holdsRenderedFragment(window_); }, 90000));
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return countPixels(shot, 0, 0, 640, 360, looksRed) > 2000; }));
}

}  // namespace
}  // namespace mediatest
