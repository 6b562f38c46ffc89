// A campaign of coloured zones under Xvfb: every zone's colour at its scaled rectangle, a
// zone drawn over another, a transition midway at 250 ms, and the next picture decoded ahead
// of its turn.
#include "gui_fixture.hpp"

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "utils/transitions.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/first_pictures.hpp"
#include "views/campaign_view/picture_preparation.hpp"
#include "views/campaign_view/picture_upload.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/zone_view.hpp"

#include <fstream>
#include <sstream>

namespace cvtest {
namespace {

using lv::ordered_json;
using namespace std::chrono_literals;

const Rgb kYellow{255, 255, 0}, kWhite{255, 255, 255};

ordered_json zone(int id, int x, int y, int w, int h, ordered_json items) {
  return {{"id", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"mediaItems", std::move(items)}};
}

ordered_json image(const std::string& id, const std::string& path, int duration,
                   const std::string& transition = "") {
  ordered_json settings = {{"duration", duration}};
  if (!transition.empty()) settings["transition"] = transition;
  return {{"id", id}, {"item_id", id}, {"mediaType", "image"}, {"mediaUrl", path}, {"settings", settings}};
}

class CampaignScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    lv::setGlobalCompositionCampaigns({});
  }

  lv::CampaignView* showCampaign(const ordered_json& campaign, int width, int height) {
    lv::CampaignList list{lv::Campaign::fromJson(campaign)};
    lv::campaign_view::PlaybackContext ctx;
    ctx.campaigns = [list] { return list; };
    auto* view = new lv::CampaignView(std::move(ctx));
    showInWindow(view->widget(), width, height);
    return view;
  }
};

TEST_F(CampaignScreenTest, ZonesShowTheirColoursAtTheirScaledRectangles) {
  // Canvas 640 x 480 on 1280 x 720: X doubles, Y grows by 1.5.
  ordered_json campaign = {
      {"campaign_id", "c1"},
      {"canvas", {{"width", 640}, {"height", 480}}},
      {"zones",
       {zone(1, 0, 0, 320, 240, {image("r", colourPng("red", kRed), 60)}),
        zone(2, 320, 0, 320, 240, {image("g", colourPng("green", kGreen), 60)}),
        zone(3, 0, 240, 640, 240, {image("b", colourPng("blue", kBlue), 60)}),
        zone(4, 200, 160, 240, 160, {image("y", colourPng("yellow", kYellow), 60)})}}};
  lv::CampaignView* view = showCampaign(campaign, 1280, 720);
  ASSERT_EQ(view->screen(), lv::CampaignView::Screen::zones);
  GdkPixbuf* shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(gdk_pixbuf_get_width(shot), 1280);

  struct Probe {
    int x, y;
    Rgb colour;
  };
  // Zone rectangles on screen: red (0,0)-(640,360), green (640,0)-(1280,360), blue
  // (0,360)-(1280,720), yellow over them at (400,240)-(880,480).
  for (const Probe& p : std::vector<Probe>{{2, 2, kRed},        {637, 2, kRed},        {2, 357, kRed},
                                           {397, 237, kRed},    {642, 2, kGreen},      {1277, 357, kGreen},
                                           {2, 362, kBlue},     {1277, 717, kBlue},    {397, 482, kBlue},
                                           {402, 242, kYellow}, {877, 477, kYellow},   {640, 360, kYellow},
                                           {883, 300, kGreen},  {640, 483, kBlue}}) {
    EXPECT_TRUE(near(pixel(shot, p.x, p.y), p.colour)) << "at " << p.x << "," << p.y;
  }
  g_object_unref(shot);
}

TEST_F(CampaignScreenTest, ZoneWithoutCanvasUsesScreenPixelsOnWhite) {
  ordered_json campaign = {{"campaign_id", "c1"},
                           {"zones", {zone(1, 100, 50, 200, 100, {image("r", colourPng("red", kRed), 60)})}}};
  showCampaign(campaign, 640, 360);
  GdkPixbuf* shot = screenshot();
  EXPECT_TRUE(near(pixel(shot, 102, 52), kRed));
  EXPECT_TRUE(near(pixel(shot, 297, 147), kRed));
  EXPECT_TRUE(near(pixel(shot, 97, 52), kWhite));
  EXPECT_TRUE(near(pixel(shot, 302, 147), kWhite));
  g_object_unref(shot);
}

class TransitionScreenTest : public CampaignScreenTest {
 protected:
  void SetUp() override {
    CampaignScreenTest::SetUp();
    lv::campaign_view::dropPreparedPictures();
  }
  void TearDown() override {
    lv::campaign_view::dropPreparedPictures();
    CampaignScreenTest::TearDown();
  }
  // Until no decode ahead runs and `count` prepared pictures are held.
  bool waitPrepared(size_t count) {
    return lvtest::runLoopUntil([&] {
      return lv::campaign_view::picturesBeingPrepared() == 0 && lv::campaign_view::preparedPictureCount() == count;
    });
  }
  // A zone of 200 x 100 showing red for 2 s, then blue entering with a fade.
  ordered_json redThenBlueWithAFade() {
    return {{"campaign_id", "c1"},
            {"zones",
             {zone(1, 0, 0, 200, 100,
                   {image("r", colourPng("red", kRed), 2), image("b", colourPng("blue", kBlue), 60, "Fade")})}}};
  }
  // Moves virtual time on by `step`, lets two frames paint and checks the zone's centre.
  void expectCentreAfter(std::chrono::milliseconds step, Rgb colour, int tolerance = 6) {
    time.advance(step);
    waitFrames(2);
    GdkPixbuf* shot = screenshot();
    EXPECT_TRUE(near(pixel(shot, 100, 50), colour, tolerance));
    g_object_unref(shot);
  }
  // Zone at opacity 0.5 over white, holding red at 0.5 under blue at 0.5:
  // white * (1 - 0.5 * 0.75) + 0.5 * (0.25 red + 0.5 blue).
  static constexpr Rgb kFadeMidway{191, 159, 223};
  lvtest::VirtualTime time;
};

TEST_F(TransitionScreenTest, CrossFadeIsMidwayAt250Milliseconds) {
  showCampaign(redThenBlueWithAFade(), 200, 100);
  time.advance(2s);     // red ends and fades out
  time.advance(500ms);  // blue enters with the fade while the zone fades in
  expectCentreAfter(250ms, kFadeMidway, 8);
  expectCentreAfter(250ms, kBlue);
}

TEST_F(TransitionScreenTest, ZoneHoldsItsFadeLayerBeforeEachFadeAlsoAfterAResize) {
  ordered_json campaign = redThenBlueWithAFade();
  campaign["canvas"] = {{"width", 200}, {"height", 100}};  // the zone scales with the window
  lv::CampaignView* view = showCampaign(campaign, 200, 100);
  GtkWidget* zone = view->zones()->find("c1_1")->widget();
  // Made after the first frame, while red plays: the fade's first frame does not make it.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::campaign_view::placementBoxHasLayer(zone); }));
  // A larger window: the zone grows and has a layer of its new size before the fade.
  gtk_widget_set_size_request(view->widget(), 400, 200);
  gtk_window_resize(GTK_WINDOW(window_), 400, 200);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return gtk_widget_get_allocated_width(zone) == 400; }));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::campaign_view::placementBoxHasLayer(zone); }));
  time.advance(2s);
  time.advance(500ms);
  time.advance(250ms);
  waitFrames(2);
  GdkPixbuf* shot = screenshot();
  // The whole grown zone is drawn through the layer, to its far corner.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{200, 100}, {3, 3}, {396, 196}})
    EXPECT_TRUE(near(pixel(shot, x, y), kFadeMidway, 8)) << x << "," << y;
  g_object_unref(shot);
}

TEST_F(TransitionScreenTest, SlideIsMidwayAt250MillisecondsAndStaysInsideItsZone) {
  // The sliding zone on the left is drawn after its neighbour on the right, so anything it
  // drew outside its rectangle would show over the green.
  ordered_json campaign = {
      {"campaign_id", "c1"},
      {"zones",
       {zone(2, 200, 0, 200, 100, {image("g", colourPng("green", kGreen), 60)}),
        zone(1, 0, 0, 200, 100,
             {image("r", colourPng("red", kRed), 2), image("b", colourPng("blue", kBlue), 60, "slide-in")})}}};
  showCampaign(campaign, 400, 100);
  time.advance(2500ms + 250ms);
  waitFrames(2);
  GdkPixbuf* shot = screenshot();
  // Both slide to the right half of the zone (blue in from the right, red back out to the
  // right), blue on top; the left half shows the white background; the zone is at 0.5.
  EXPECT_TRUE(near(pixel(shot, 40, 50), kWhite));
  EXPECT_TRUE(near(pixel(shot, 97, 50), kWhite));
  EXPECT_TRUE(near(pixel(shot, 103, 50), Rgb{128, 128, 255}));
  EXPECT_TRUE(near(pixel(shot, 197, 50), Rgb{128, 128, 255}));
  EXPECT_TRUE(near(pixel(shot, 203, 50), kGreen));
  EXPECT_TRUE(near(pixel(shot, 300, 50), kGreen));
  g_object_unref(shot);
}

TEST_F(TransitionScreenTest, SlideInOutLeavesItsSecondCopyOutsideTheZone) {
  ordered_json campaign = {
      {"campaign_id", "c1"},
      {"zones",
       {zone(2, 200, 0, 200, 100, {image("g", colourPng("green", kGreen), 60)}),
        zone(1, 0, 0, 200, 100,
             {image("r", colourPng("red", kRed), 2),
              image("b", colourPng("blue", kBlue), 60, "slide_in_out_left_to_right")})}}};
  showCampaign(campaign, 400, 100);
  time.advance(2500ms + 250ms);
  waitFrames(2);
  GdkPixbuf* shot = screenshot();
  // Midway blue's copies sit half a zone to the left and half a zone to the right.
  EXPECT_TRUE(near(pixel(shot, 50, 50), Rgb{128, 128, 255}));
  EXPECT_TRUE(near(pixel(shot, 150, 50), Rgb{128, 128, 255}));
  EXPECT_TRUE(near(pixel(shot, 250, 50), kGreen));
  g_object_unref(shot);
  time.advance(1s);
  waitFrames(2);
  shot = screenshot();
  // Ended: one copy in place, the other one zone to the right, outside the zone.
  EXPECT_TRUE(near(pixel(shot, 100, 50), kBlue));
  EXPECT_TRUE(near(pixel(shot, 250, 50), kGreen));
  EXPECT_TRUE(near(pixel(shot, 397, 50), kGreen));
  g_object_unref(shot);
}

TEST_F(TransitionScreenTest, DisabledTransitionsSwitchWithoutSlide) {
  lv::transitionsDisabled = true;
  ordered_json campaign = {
      {"campaign_id", "c1"},
      {"zones",
       {zone(1, 0, 0, 200, 100,
             {image("r", colourPng("red", kRed), 2), image("b", colourPng("blue", kBlue), 60, "slide-in")})}}};
  showCampaign(campaign, 200, 100);
  time.advance(2750ms);
  waitFrames(2);
  GdkPixbuf* shot = screenshot();
  lv::transitionsDisabled = false;
  // Blue in place over the leaving red, the zone at 0.5 over white.
  EXPECT_TRUE(near(pixel(shot, 20, 50), Rgb{128, 128, 255}));
  EXPECT_TRUE(near(pixel(shot, 180, 50), Rgb{128, 128, 255}));
  g_object_unref(shot);
}

TEST_F(TransitionScreenTest, NextPictureIsDecodedAheadAtTheZoneSizeAndDrawnFromThatDecode) {
  showCampaign(redThenBlueWithAFade(), 200, 100);
  // Blue is decoded while red plays.
  ASSERT_TRUE(waitPrepared(1));
  time.advance(2s);
  time.advance(500ms);
  expectCentreAfter(250ms, kFadeMidway, 8);
  // Blue's first frames used that decode (for the zone's size), and nothing new is decoded
  // while the fade runs.
  EXPECT_EQ(lv::campaign_view::preparedPictureCount(), 0u);
  EXPECT_EQ(lv::campaign_view::picturesBeingPrepared(), 0u);
  expectCentreAfter(250ms, kBlue);
  // Once the fade has ended, red is decoded for its next turn.
  EXPECT_TRUE(waitPrepared(1));
}

TEST_F(TransitionScreenTest, FirstPicturesPreparedForTheAreaAreWhatTheCampaignsFirstFrameCopies) {
  // Canvas 1000 x 1000 on 1280 x 720: the first zone's edges fall between pixels (1.28 and
  // 427.52, so 427 wide where its width alone would give 426): a size worked out apart from the
  // view's own placement would miss the decoded picture.
  struct Case {
    const char* name;
    bool decodesFinishFirst;  // else the view is shown while the decodes are queued or under way
  };
  for (const Case& c : {Case{"decoded before the view", true}, Case{"view shown at once", false}}) {
    const std::string tag = c.decodesFinishFirst ? "early" : "late";
    ordered_json campaign = {
        {"campaign_id", "c1"},
        {"canvas", {{"width", 1000}, {"height", 1000}}},
        {"zones",
         {zone(1, 1, 0, 333, 500, {image("r", colourPng("red-" + tag, kRed), 60)}),
          zone(2, 334, 0, 666, 500, {image("g", colourPng("green-" + tag, kGreen), 60)}),
          zone(3, 0, 500, 1000, 500, {image("b", colourPng("blue-" + tag, kBlue), 60)})}}};
    lv::campaign_view::FirstPictures().follow(lv::Campaign::fromJson(campaign), 1280, 720);
    EXPECT_EQ(lv::campaign_view::picturesBeingPrepared() + lv::campaign_view::preparedPictureCount(), 3u) << c.name;
    if (c.decodesFinishFirst) {
      ASSERT_TRUE(waitPrepared(3)) << c.name;
    }
    if (window_) gtk_widget_destroy(window_);
    showCampaign(campaign, 1280, 720);
    // Every prepared picture was taken by its zone's first frame, and no decode that ended
    // after it comes back into the store.
    EXPECT_TRUE(waitPrepared(0)) << c.name;
    GdkPixbuf* shot = screenshot();
    for (auto [x, y, colour] : std::vector<std::tuple<int, int, Rgb>>{
             {3, 2, kRed}, {425, 357, kRed}, {430, 2, kGreen}, {1277, 357, kGreen}, {2, 362, kBlue}, {1277, 717, kBlue}})
      EXPECT_TRUE(near(pixel(shot, x, y), colour)) << c.name << " at " << x << "," << y;
    g_object_unref(shot);
  }
}

TEST_F(TransitionScreenTest, PictureDecodedAheadServesAnotherFileOfTheSameBytesAndOnlyThat) {
  // The same medium downloaded again lands in a file of another name: its first frame copies
  // the picture decoded for the first file. A file of the same size with other bytes is
  // decoded for itself.
  struct Case {
    const char* name;
    bool sameBytes;
    Rgb shown;
  };
  for (const Case& c : {Case{"same bytes", true, kBlue}, Case{"other bytes", false, kGreen}}) {
    lv::campaign_view::dropPreparedPictures();
    const std::string first = colourPng(std::string("first-") + (c.sameBytes ? "s" : "o"), kBlue);
    showCampaign({{"campaign_id", "c1"},
                  {"zones", {zone(1, 0, 0, 200, 100, {image("r", colourPng("red", kRed), 60), image("n", first, 60)})}}},
                 200, 100);
    ASSERT_TRUE(waitPrepared(1)) << c.name;  // the next picture, decoded ahead
    std::string again = first + ".again.png";
    if (c.sameBytes) {
      gchar* bytes = nullptr;
      gsize length = 0;
      ASSERT_TRUE(g_file_get_contents(first.c_str(), &bytes, &length, nullptr));
      ASSERT_TRUE(g_file_set_contents(again.c_str(), bytes, static_cast<gssize>(length), nullptr));
      g_free(bytes);
    } else {
      again = colourPng(std::string("again-") + c.name[0], kGreen);
    }
    ordered_json next = {{"campaign_id", "c2"}, {"zones", {zone(1, 0, 0, 200, 100, {image("a", again, 60)})}}};
    lv::campaign_view::FirstPictures().follow(lv::Campaign::fromJson(next), 200, 100);
    // Read and recognised (nothing new held), or decoded beside the first one.
    ASSERT_TRUE(waitPrepared(c.sameBytes ? 1 : 2)) << c.name;
    gtk_widget_destroy(window_);
    window_ = nullptr;
    showCampaign(next, 200, 100);
    waitFrames(2);
    GdkPixbuf* shot = screenshot();
    EXPECT_TRUE(near(pixel(shot, 100, 50), c.shown)) << c.name;
    EXPECT_TRUE(near(pixel(shot, 3, 3), c.shown)) << c.name;
    g_object_unref(shot);
    // The first frame took its picture from the store; the other file's stays there.
    EXPECT_EQ(lv::campaign_view::preparedPictureCount(), c.sameBytes ? 0u : 1u) << c.name;
  }
}

TEST_F(TransitionScreenTest, PictureFileReplacedAfterItsDecodeAheadShowsItsNewContent) {
  const std::string next = colourPng("next", kBlue);
  ordered_json campaign = {
      {"campaign_id", "c1"},
      {"zones", {zone(1, 0, 0, 200, 100, {image("r", colourPng("red", kRed), 2), image("n", next, 60)})}}};
  showCampaign(campaign, 200, 100);
  ASSERT_TRUE(waitPrepared(1));
  // A new download of the same address lands in the same file.
  colourPng("next", kGreen, 32, 32);
  time.advance(2s);
  time.advance(1s);
  waitFrames(2);
  GdkPixbuf* shot = screenshot();
  EXPECT_TRUE(near(pixel(shot, 100, 50), kGreen));
  EXPECT_TRUE(near(pixel(shot, 5, 5), kGreen));
  g_object_unref(shot);
}

// The resident pages of the process's shared-memory segments, in bytes.
long long sharedMemoryResidentBytes() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool shared = false;
  long long kib = 0;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string perms, offset, device, inode, name;
      fields >> perms >> offset >> device >> inode >> name;
      shared = name.rfind("/SYSV", 0) == 0;
    } else if (shared && first == "Rss:") {
      long long value = 0;
      fields >> value;
      kib += value;
    }
  }
  return kib * 1024;
}

TEST_F(TransitionScreenTest, PicturesPreparedAheadReachTheScreenWithoutSharedMemoryAndAreFreedAfter) {
  // A full-window picture prepared ahead is written into the X server by the worker that
  // decoded it: the main loop stages no copy of it in shared memory (whose pages would stay
  // resident), the picture shows in its own colours with or without alpha, and every pixmap
  // the server holds for a picture is freed once nothing draws it.
  struct Case {
    const char* name;
    guint32 rgba;  // the second picture's colour
    Rgb shown;     // over the white under the zone
  };
  for (const Case& c :
       {Case{"opaque", 0x0000ffffu, kBlue}, Case{"half transparent", 0x0000ff80u, Rgb{127, 127, 255}}}) {
    const int width = 1280, height = 720;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    gdk_pixbuf_fill(pb, c.rgba);
    const std::string next = home.path(std::string("next-") + c.name + ".png");
    ASSERT_TRUE(gdk_pixbuf_save(pb, next.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
    ordered_json campaign = {
        {"campaign_id", "c1"},
        {"zones", {zone(1, 0, 0, width, height, {image("r", colourPng("red", kRed), 2), image("n", next, 60)})}}};
    // As on a publish: the first picture is prepared while the media download.
    lv::campaign_view::FirstPictures().follow(lv::Campaign::fromJson(campaign), width, height);
    ASSERT_TRUE(waitPrepared(1)) << c.name;
    showCampaign(campaign, width, height);
    ASSERT_TRUE(waitPrepared(1)) << c.name;  // the next picture, prepared while red shows
    time.advance(2s);
    time.advance(1s);
    waitFrames(2);
    EXPECT_LT(sharedMemoryResidentBytes(), 4LL * width * height) << c.name;
    GdkPixbuf* shot = screenshot();
    EXPECT_TRUE(near(pixel(shot, width / 2, height / 2), c.shown)) << c.name;
    EXPECT_TRUE(near(pixel(shot, 3, 3), c.shown)) << c.name;
    EXPECT_TRUE(near(pixel(shot, width - 3, height - 3), c.shown)) << c.name;
    g_object_unref(shot);
    EXPECT_GE(lv::campaign_view::serverPicturesAlive(), 1) << c.name;
    gtk_widget_destroy(window_);
    window_ = nullptr;
    ASSERT_TRUE(lvtest::runLoopUntil([] { return lv::campaign_view::picturesBeingPrepared() == 0; })) << c.name;
    lv::campaign_view::dropPreparedPictures();
    EXPECT_EQ(lv::campaign_view::serverPicturesAlive(), 0) << c.name;
  }
}

}  // namespace
}  // namespace cvtest
