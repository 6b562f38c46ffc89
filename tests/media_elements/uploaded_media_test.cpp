// Media as customers upload it, shown in a campaign's zones: clips of the common codecs besides
// H.264 and VP8 (AV1, MPEG-2 program and transport streams), a phone clip and a camera photo
// stored sideways with the turn that shows them upright, an animated GIF, large SVG artwork,
// and a clip that cannot play, which is no play in the proof-of-play report.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/video_player.hpp"
#include "views/campaign_view/picture_preparation.hpp"
#include "zone_media_fixture.hpp"

namespace mediatest {
namespace {

using lv::ordered_json;
using lv::campaign_view::VideoPlayerWidget;

class UploadedMediaTest : public ZoneMediaTest {
 protected:
  void SetUp() override {
    ZoneMediaTest::SetUp();
    lv::VideoBackend::setGlobalOptions(lv::json::object());
  }
  // The video element of a one-zone campaign once it shows its video.
  VideoPlayerWidget* showVideo(const std::string& path, int width, int height) {
    lv::CampaignView* view = showCampaign(ordered_json::array({zone(1, 0, 0, width, height, item("v", "video", path))}),
                                          width, height);
    VideoPlayerWidget* video = findVideo(view->widget());
    if (!video) return nullptr;
    lvtest::runLoopUntil([&] { return std::string(video->shownName()) == "video"; }, lvtest::kEventBoundMs);
    lvtest::pumpLoop(700);  // past the cross-fade
    return video;
  }
  // A clip ffmpeg makes from the source and the encoding, shown as showVideo() does; nullptr,
  // with the failure recorded, when it cannot be made or does not show as a video.
  VideoPlayerWidget* showMadeClip(const std::string& file, std::vector<std::string> source,
                                  const std::vector<std::string>& encoding, int width, int height) {
    source.insert(source.end(), encoding.begin(), encoding.end());
    const std::string path = ffmpegFile(file, source);
    if (path.empty()) {
      ADD_FAILURE() << "ffmpeg could not make " << file;
      return nullptr;
    }
    VideoPlayerWidget* video = showVideo(path, width, height);
    if (!video || std::string(video->shownName()) != "video") {
      ADD_FAILURE() << file << " does not show as a video";
      return nullptr;
    }
    return video;
  }
};

TEST_F(UploadedMediaTest, Av1AndMpeg2ClipsShowMovingPictures) {
  const std::vector<std::string> pattern = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2"};
  struct Case {
    std::string file;
    std::vector<std::string> encoding;
  };
  const std::vector<Case> cases = {
      {"av1.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-row-mt", "1", "-b:v", "300k"}},
      {"mpeg2.ts", {"-c:v", "mpeg2video", "-b:v", "800k", "-f", "mpegts"}},
      {"mpeg2.mpg", {"-c:v", "mpeg2video", "-b:v", "800k", "-f", "vob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(showMadeClip(c.file, pattern, c.encoding, 320, 240));
    GdkPixbuf* first = screenshot();
    double changed = 0;
    EXPECT_TRUE(lvtest::runLoopUntil([&] {
      waitFrames(1);
      GdkPixbuf* later = screenshot();
      changed = differingShare(first, later, 0, 0, 320, 240);
      g_object_unref(later);
      return changed > 0.01;
    }, lvtest::kEventBoundMs)) << "share of pixels that differ: " << changed;
    // Not a black picture: the test pattern's colours are there.
    EXPECT_GT(countPixels(first, 0, 0, 320, 240, [](Rgb p) { return p.r + p.g + p.b > 300; }), 320 * 240 / 4);
    g_object_unref(first);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    lvtest::pumpLoop(50);
  }
}

// Upright, the picture is blue with a red band along its top edge (180 x 320). The phone
// stored it turned a quarter clockwise (320 x 180, the band on the right) and tagged the clip
// with the turn back.
TEST_F(UploadedMediaTest, ARotationTaggedClipShowsUpright) {
  const std::string stored = ffmpegFile(
      "stored.mp4", {"-f", "lavfi", "-i", "color=c=blue:size=180x320:rate=25,drawbox=x=0:y=0:w=180:h=80:color=red:t=fill",
                     "-t", "2", "-vf", "transpose=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(stored.empty());
  const std::string tagged = ffmpegFile("tagged.mp4", {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  ASSERT_FALSE(tagged.empty());
  VideoPlayerWidget* video = showVideo(tagged, 180, 320);
  ASSERT_TRUE(video);
  ASSERT_EQ(std::string(video->shownName()), "video");
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return looksRed(pixelOf(shot, 90, 20)) && looksBlue(pixelOf(shot, 90, 300)) && looksBlue(pixelOf(shot, 170, 160));
  })) << "top " << pixel(90, 20) << ", bottom " << pixel(90, 300) << ", right " << pixel(170, 160);
}

// A JPEG with an EXIF orientation segment (Orientation 6: turn a quarter clockwise to show it).
std::string withExifOrientation6(const std::string& jpeg) {
  static const char kApp1[] = "\xff\xe1\x00\x22"
                              "Exif\x00\x00"
                              "MM\x00\x2a\x00\x00\x00\x08"
                              "\x00\x01"
                              "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                              "\x00\x00\x00\x00";
  return jpeg.substr(0, 2) + std::string(kApp1, sizeof kApp1 - 1) + jpeg.substr(2);
}

TEST_F(UploadedMediaTest, AnExifOrientedPhotoShowsUpright) {
  // Stored turned a quarter anticlockwise: the upright picture's top band lies on the left.
  GdkPixbuf* sideways = lvtest::filledPixbuf(kBlue, 320, 180);
  GdkPixbuf* band = gdk_pixbuf_new_subpixbuf(sideways, 0, 0, 80, 180);
  gdk_pixbuf_fill(band, 0xff0000ff);
  g_object_unref(band);
  gchar* bytes = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(sideways, &bytes, &size, "jpeg", nullptr, "quality", "95", nullptr));
  g_object_unref(sideways);
  const std::string photo = writeFile("photo.jpg", withExifOrientation6(std::string(bytes, size)));
  g_free(bytes);

  showCampaign(ordered_json::array({zone(1, 0, 0, 180, 320, item("p", "image", photo))}), 180, 320);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return looksRed(pixelOf(shot, 90, 20)) && looksBlue(pixelOf(shot, 90, 300)) && looksBlue(pixelOf(shot, 10, 160));
  })) << "top " << pixel(90, 20) << ", bottom " << pixel(90, 300) << ", left " << pixel(10, 160);
}

// A grey baseline JPEG of width x height (multiples of 8) written straight from its parts, as no
// image tool makes one this large without holding the whole picture: every 8x8 block is the
// level's middle grey (no coefficient), coded in six zero bits by one-symbol code tables.
std::string greyJpeg(int width, int height) {
  auto be16 = [](int v) { return std::string{char(v >> 8), char(v & 0xff)}; };
  auto segment = [&](unsigned char marker, const std::string& body) {
    return std::string{'\xff', char(marker)} + be16(int(body.size()) + 2) + body;
  };
  std::string jpeg = "\xff\xd8";
  jpeg += segment(0xdb, std::string(1, '\0') + std::string(64, '\1'));  // quantisation table 0
  jpeg += segment(0xc0, std::string{8} + be16(height) + be16(width) + std::string{1, 1, 0x11, 0});
  std::string dc = std::string{0x00, 0, 1} + std::string(14, '\0') + std::string(1, '\0');  // "00": no difference
  std::string ac = std::string{0x10, 0, 0, 0, 1} + std::string(12, '\0') + std::string(1, '\0');  // "0000": block ends
  jpeg += segment(0xc4, dc + ac);
  jpeg += segment(0xda, std::string{1, 1, 0, 0, 63, 0});
  const size_t blocks = size_t(width / 8) * size_t(height / 8);
  jpeg += std::string((blocks * 6 + 7) / 8, '\0');
  return jpeg + "\xff\xd9";
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A print-size photo (20000 x 20000, 1.2 GB decoded, EXIF-turned) is prepared for its area with
// no more than the scaled picture and a small margin in memory: its orientation and size are
// read without decoding it whole.
TEST_F(UploadedMediaTest, APrintSizePhotoIsPreparedWithoutItsWholePictureInMemory) {
  const std::string photo = writeFile("print.jpg", withExifOrientation6(greyJpeg(20000, 20000)));
  namespace cv = lv::campaign_view;
  cv::dropPreparedPictures();
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the peak starts again from what the process holds now
  }
  const long before = peakResidentKiB();
  cv::preparePicture(photo, cv::PictureFit::contain, 1920, 1080);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return cv::picturesBeingPrepared() == 0; }, 120000));
  const long peak = peakResidentKiB();
  auto prepared = cv::takePreparedPicture(photo, cv::PictureFit::contain, 1920, 1080);
  ASSERT_TRUE(prepared) << "the photo was not prepared";
  EXPECT_EQ(prepared->width, 1080);
  EXPECT_EQ(prepared->height, 1080);
  cairo_surface_destroy(prepared->surface);
  EXPECT_LT(peak, 300 * 1024) << "peak " << peak / 1024 << " MiB (" << before / 1024 << " MiB before)";
  cv::dropPreparedPictures();
}

TEST_F(UploadedMediaTest, ATwoFrameGifShowsBothFramesInTurn) {
  const std::string gif = home.path("two.gif");
  const gchar* argv[] = {"convert", "-size", "64x64", "-delay", "40", "xc:red", "xc:lime", "-loop", "0", gif.c_str(), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           nullptr, &status, nullptr) &&
              g_spawn_check_wait_status(status, nullptr));
  showCampaign(ordered_json::array({zone(1, 0, 0, 160, 160, item("g", "image", gif))}), 160, 160);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksRed(pixelOf(shot, 80, 80)); })) << pixel(80, 80);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksGreen(pixelOf(shot, 80, 80)); })) << pixel(80, 80);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksRed(pixelOf(shot, 80, 80)); })) << "it did not loop";
}

// Three seconds, a second each of red, green and blue.
const std::vector<std::string> kRedGreenBlue = {
    "-f", "lavfi", "-i",
    "color=c=red:s=160x120:r=25:d=1[a];color=c=lime:s=160x120:r=25:d=1[b];color=c=blue:s=160x120:r=25:d=1[c];"
    "[a][b][c]concat=n=3:v=1[out0]"};

// Codecs whose decoders paint each frame over the one before (motion-graphics exports with
// transparency are QuickTime Animation), and AV1 coded as RGB: every colour of the clip comes on
// screen in turn, as it was made.
TEST_F(UploadedMediaTest, OldCodecAndRgbClipsShowEachOfTheirColoursInTurn) {
  struct Case {
    std::string file;
    std::vector<std::string> encoding;
  };
  const std::vector<Case> clips = {
      {"qtrle.mov", {"-c:v", "qtrle"}},
      {"cinepak.mov", {"-c:v", "cinepak"}},
      {"msvideo1.avi", {"-c:v", "msvideo1"}},
      {"rgb-av1.mkv", {"-pix_fmt", "gbrp", "-c:v", "libaom-av1", "-cpu-used", "8"}},
  };
  const std::vector<std::pair<std::string, bool (*)(const Rgb&)>> colours = {
      {"red", &looksRed}, {"green", &looksGreen}, {"blue", &looksBlue}};
  for (const Case& c : clips) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(showMadeClip(c.file, kRedGreenBlue, c.encoding, 160, 120));
    for (const auto& [name, looks] : colours)
      EXPECT_TRUE(waitForShot([&](GdkPixbuf* shot) { return looks(pixelOf(shot, 80, 60)); })) << name << ": " << pixel(80, 60);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    lvtest::pumpLoop(50);
  }
}

TEST_F(UploadedMediaTest, AnAnimatedPngShowsItsFramesInTurn) {
  const std::string png = ffmpegFile("two.png", {"-f", "lavfi", "-i",
                                                 "color=c=red:s=64x64:r=2:d=1[a];color=c=lime:s=64x64:r=2:d=1[b];"
                                                 "[a][b]concat=n=2:v=1[out0]",
                                                 "-plays", "0", "-f", "apng"});
  ASSERT_FALSE(png.empty()) << "ffmpeg could not make the animation";
  showCampaign(ordered_json::array({zone(1, 0, 0, 160, 160, item("p", "image", png))}), 160, 160);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksRed(pixelOf(shot, 80, 80)); })) << pixel(80, 80);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksGreen(pixelOf(shot, 80, 80)); })) << pixel(80, 80);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return looksRed(pixelOf(shot, 80, 80)); })) << "it did not loop";
}

// A PNG chunk as it stands in a file (length, type, data, check sum).
std::string pngChunk(const std::string& type, const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : type + data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xffffffffu;
  auto bigEndian = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  return bigEndian(uint32_t(data.size())) + type + data + bigEndian(crc);
}

// Pictures are decoded ahead of their turn unless they play frames of their own when they show
// (a still PNG whose text before its picture data is longer than the first look at it included).
TEST_F(UploadedMediaTest, OnlyStillPicturesAreDecodedAheadOfTheirTurn) {
  namespace cv = lv::campaign_view;
  const std::string gif = home.path("two.gif");
  const gchar* argv[] = {"convert", "-size", "64x64", "-delay", "40", "xc:red", "xc:lime", "-loop", "0", gif.c_str(), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           nullptr, &status, nullptr) &&
              g_spawn_check_wait_status(status, nullptr));
  const std::string apng = ffmpegFile("two.png", {"-f", "lavfi", "-i",
                                                  "color=c=red:s=64x64:r=2:d=1[a];color=c=lime:s=64x64:r=2:d=1[b];"
                                                  "[a][b]concat=n=2:v=1[out0]",
                                                  "-plays", "0", "-f", "apng"});
  ASSERT_FALSE(apng.empty());
  const std::string png = pngBytes(Rgb{255, 0, 0}, 64, 64);
  const size_t afterHeader = 8 + 25;  // the signature and the header chunk
  const std::string still = writeFile(
      "annotated.png", png.substr(0, afterHeader) + pngChunk("tEXt", "Comment" + std::string(1, '\0') +
                                                                         std::string(20000, 'x')) +
                           png.substr(afterHeader));
  for (const auto& [path, prepared] : {std::pair{gif, false}, std::pair{apng, false}, std::pair{still, true}}) {
    SCOPED_TRACE(path);
    cv::dropPreparedPictures();
    cv::preparePicture(path, cv::PictureFit::fill, 64, 64);
    ASSERT_TRUE(lvtest::runLoopUntil([] { return cv::picturesBeingPrepared() == 0; }, lvtest::kEventBoundMs));
    EXPECT_EQ(cv::preparedPictureCount(), prepared ? 1u : 0u);
  }
  cv::dropPreparedPictures();
}

double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// A GIF of about 20 MB (eight seconds of noise at 480 x 360) for two seconds, then a still
// picture: once the GIF's turn is over (its next turn is prepared meanwhile), the player idles.
// One write of the whole file to the picture loader took 3.7 s of processor time after the turn.
TEST_F(UploadedMediaTest, ALargeGifLeavesTheProcessorIdleAfterItsTurn) {
  const std::string gif = ffmpegFile(
      "noise.gif", {"-f", "lavfi", "-i", "nullsrc=s=480x360:r=25,geq=lum='random(1)*255':cb=128:cr=128", "-t", "8"});
  ASSERT_FALSE(gif.empty()) << "ffmpeg could not make the GIF";
  GStatBuf st;
  ASSERT_EQ(g_stat(gif.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 15 * 1024 * 1024);
  const std::string red = pictureFile("red.png", Rgb{255, 0, 0}, 480, 360);
  lv::ordered_json items = lv::ordered_json::array(
      {item("g", "image", gif, {{"duration", 2}}), item("r", "image", red, {{"duration", 600}})});
  lv::ordered_json zoneOfTwo = zone(1, 0, 0, 480, 360, items[0]);
  zoneOfTwo["mediaItems"] = items;
  showCampaign(ordered_json::array({zoneOfTwo}), 480, 360);
  ASSERT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return !looksRed(pixelOf(shot, 240, 180)) && !looksRed(pixelOf(shot, 20, 20));
  })) << "the GIF did not show: " << pixel(240, 180);
  ASSERT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return looksRed(pixelOf(shot, 240, 180)) && looksRed(pixelOf(shot, 20, 20));
  }, 30000)) << "the still picture did not follow: " << pixel(240, 180);
  lvtest::pumpLoop(3000);
  // The processor time of the next 4 s, and until no picture is being prepared any more: work
  // started for the GIF's next turn falls in it whole, however slowly a busy machine does it.
  const double before = processorSeconds();
  lvtest::pumpLoop(4000);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return lv::campaign_view::picturesBeingPrepared() == 0; }, 120000));
  const double used = processorSeconds() - before;
  EXPECT_LT(used, 1.0) << used << " s of processor time after the GIF's turn";
}

// About 200 KB of artwork: a red-to-green gradient, a title, a yellow picture embedded in one
// corner and thousands of small dark dots, as drawing programs write it.
std::string artworkSvg(const std::string& yellowPng) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"640\" "
      "height=\"360\" viewBox=\"0 0 640 360\"><defs><linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">"
      "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#00ff00\"/></linearGradient></defs>"
      "<rect width=\"640\" height=\"360\" fill=\"url(#sky)\"/>"
      "<image x=\"580\" y=\"300\" width=\"60\" height=\"60\" xlink:href=\"data:image/png;base64," +
      base64(yellowPng) +
      "\"/><text x=\"320\" y=\"60\" font-size=\"48\" text-anchor=\"middle\" fill=\"#000000\">Artwork</text>";
  for (int i = 0; svg.size() < 200000; ++i)
    svg += "<circle cx=\"" + std::to_string(200 + i * 7 % 240) + "\" cy=\"" + std::to_string(150 + i * 13 % 100) +
           "\" r=\"0.8\" fill=\"#202020\" fill-opacity=\"0.9\"/>";
  return svg + "</svg>";
}

TEST_F(UploadedMediaTest, LargeSvgArtworkShowsItsArtWhole) {
  const std::string svg = artworkSvg(pngBytes(Rgb{255, 255, 0}, 8, 8));
  ASSERT_GE(svg.size(), 200000u);
  const std::string file = writeFile("artwork.svg", svg);
  showCampaign(ordered_json::array({zone(1, 0, 0, 640, 360, item("a", "image/svg+xml", file))}), 640, 360, true);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    const Rgb left = pixelOf(shot, 10, 180), right = pixelOf(shot, 630, 180), corner = pixelOf(shot, 610, 330);
    const int dark = countPixels(shot, 200, 10, 240, 240, [](Rgb c) { return c.r + c.g + c.b < 150; });
    return left.r > 200 && left.g < 80 && right.g > 200 && right.r < 80 && corner.r > 200 && corner.g > 200 &&
           corner.b < 60 && dark > 500;
  })) << "left " << pixel(10, 180) << ", right " << pixel(630, 180) << ", corner " << pixel(610, 330);
}

// Two zones of two-second items side by side: a clip that plays, and one whose file is cut off
// before the index that makes its streams playable.
TEST_F(UploadedMediaTest, AClipThatNeverShowedIsNotReportedAsPlayed) {
  const std::string good = ffmpegFile("good.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1",
                                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(good.empty());
  gchar* bytes = nullptr;
  gsize size = 0;
  ASSERT_TRUE(g_file_get_contents(good.c_str(), &bytes, &size, nullptr));
  const std::string cut = writeFile("cut.mp4", std::string(bytes, size / 2));
  g_free(bytes);

  auto environment = std::make_shared<lv::campaign_view::ZoneEnvironment>();
  std::vector<lv::PopPlay> plays;
  environment->recordPlay = [&plays](const lv::PopPlay& play) { plays.push_back(play); };
  environment->kioskShowing = [] { return false; };
  environment_ = environment;
  const ordered_json twoSeconds = {{"duration", 2}};
  showCampaign(ordered_json::array({zone(1, 0, 0, 160, 120, item("good", "video", good, twoSeconds)),
                                    zone(2, 160, 0, 160, 120, item("cut", "video", cut, twoSeconds))}),
               320, 120);
  auto count = [&](const std::string& id) {
    return std::count_if(plays.begin(), plays.end(), [&](const lv::PopPlay& p) { return p.contentId == id; });
  };
  // Both zones end their items on the same two-second beat.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return count("good") >= 2; }, lvtest::kEventBoundMs));
  lvtest::pumpLoop(300);
  EXPECT_EQ(count("cut"), 0);
  for (const lv::PopPlay& p : plays) EXPECT_EQ(p.status, "completed");
}

}  // namespace
}  // namespace mediatest
