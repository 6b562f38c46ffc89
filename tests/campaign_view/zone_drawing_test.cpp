// Which element a zone draws for each item, with which identity, through the builder cache,
// and whether it goes through the transition switcher.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.hpp"
#include "models/compaign_registry.hpp"
#include "support/temp_home.hpp"
#include "views/campaign_view/zone_drawing.hpp"

namespace cvtest {
namespace {

using lv::MediaItemPtr;
using lv::ordered_json;
using namespace lv::campaign_view;

// Records what each element was built with; builds nothing.
struct Recorder {
  std::vector<std::string> calls;
  VideoElement video{};
  ImageElement image{};
  WebElement web{};
  TextElement text{};
  StickerHtmlElement stickerHtml{};
  StickerSvgElement stickerSvg{};
  std::string svg;
};

class ZoneDrawingTest : public ::testing::Test {
 protected:
  ZoneDrawingTest() {
    lv::setGlobalCompositionCampaigns({});
    saved_ = MediaElements::instance();
    MediaElements& e = MediaElements::instance();
    e.video = [this](const VideoElement& v) { return rec("video", [&] { r.video = v; }); };
    e.image = [this](const ImageElement& i) { return rec("image", [&] { r.image = i; }); };
    e.webView = [this](const WebElement& w) { return rec("web", [&] { r.web = w; }); };
    e.text = [this](const TextElement& t) { return rec("text", [&] { r.text = t; }); };
    e.svg = [this](const std::string& s) { return rec("svg", [&] { r.svg = s; }); };
    e.stickerHtml = [this](const StickerHtmlElement& s) { return rec("stickerHtml", [&] { r.stickerHtml = s; }); };
    e.stickerSvg = [this](const StickerSvgElement& s) { return rec("stickerSvg", [&] { r.stickerSvg = s; }); };
  }
  ~ZoneDrawingTest() override { MediaElements::instance() = saved_; }

  GtkWidget* rec(const std::string& name, const std::function<void()>& keep) {
    r.calls.push_back(name);
    keep();
    return nullptr;
  }

  // A zone "3" of campaign `campaign` holding the items, showing the item at `index`.
  VideoPlaylistWidgetState& zone(std::vector<ordered_json> items, int index = 0, std::string campaign = "c1") {
    VideoPlaylistWidget w;
    w.zoneId = "3";
    for (auto& i : items) w.mediaItems.push_back(lv::MediaItem::fromJson(i));
    w.campaignId = campaign;
    w.playerCampaigns = {lv::Campaign::fromJson({{"campaign_id", "c1"}, {"campaign_name", "Spring"}})};
    loop = std::make_unique<VideoPlaylistWidgetState>(std::move(w), nullptr);
    loop->mediaIndex = index;
    return *loop;
  }
  ZoneFrame frameOf(const ordered_json& item, std::string campaign = "c1") {
    ZoneDrawing d(zone({item}, 0, campaign));
    return d.frame();
  }

  Recorder r;
  MediaElements saved_;
  std::unique_ptr<VideoPlaylistWidgetState> loop;
  lvtest::TempHome home;
};

ordered_json item(const std::string& id, const std::string& type, const std::string& url,
                  ordered_json settings = ordered_json::object()) {
  return {{"id", id}, {"mediaType", type}, {"mediaUrl", url}, {"settings", settings}};
}

TEST_F(ZoneDrawingTest, ElementPerMediaType) {
  struct Case {
    ordered_json item;
    std::string kind, identity;
    bool switched;
    std::string built;
  };
  const std::vector<Case> cases = {
      {item("v", "video/mp4", "/m/v.mp4"), "video", "v_0", true, "video"},
      {item("i", "image/png", "/m/i.png"), "image", "i_/m/i.png", true, "image"},
      {item("c", "content", "/m/c.mp4"), "video", "c_0", true, "video"},
      {item("c", "content", "/m/c.jpg", {{"kind", "image"}}), "image", "c", true, "image"},
      {item("c", "content", "/m/c.bin", {{"kind", "something"}}), "image", "c", true, "image"},
      {item("x", "other", "/m/x.MOV"), "video", "x_0", true, "video"},
      {item("x", "other", "/m/page.html"), "web", "x", true, "web"},
      {item("x", "other", "<svg viewBox=\"0 0 1 1\"></svg>"), "svg", "x", true, "svg"},
      {item("x", "other", "/m/x.dat"), "image", "x", true, "image"},
      {item("h", "text/html", "https://example.com/p"), "web", "", false, "web"},
      {item("t", "text", "", {{"text", "Hello"}}), "text", "", false, "text"},
      {item("s", "shape", "", {{"fill", "red"}, {"kind", "circle"}}), "svg", "3_shape_s", false, "svg"},
      {item("k", "sticker", "", {{"html", "<b>x</b>"}}), "sticker", "3_sticker_html_k", false, "stickerHtml"},
      {item("w", "web_app_instance", "https://apps.example/a"), "web", "", false, "web"},
      {item("w", "web_app_instance", ""), "message", "#message:Web app URL missing", false, ""},
      {item("f", "content", "https://apps.example/f", {{"kind", "web-app"}}), "web", "", false, "web"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.dump());
    r.calls.clear();
    ZoneFrame f = frameOf(c.item);
    EXPECT_EQ(f.element.kind, c.kind);
    if (!c.identity.empty()) {
      EXPECT_EQ(f.element.identity, c.identity);
    }
    EXPECT_EQ(f.switched, c.switched);
    if (c.built.empty()) continue;
    f.element.build();
    EXPECT_EQ(r.calls, std::vector<std::string>{c.built});
  }
}

TEST_F(ZoneDrawingTest, CachedElementsKeyByKindIndexAndSource) {
  ZoneFrame f = frameOf(item("h", "text/html", "https://example.com/p"));
  EXPECT_EQ(f.element.identity,
            "c1_3_html_h_0_" + std::to_string(std::hash<std::string>{}("https://example.com/p")));
  EXPECT_EQ(loop->builderCache.count(f.element.identity), 1u);
}

TEST_F(ZoneDrawingTest, VideoGetsVolumeAndTriggerFlag) {
  frameOf(item("v", "video/mp4", "/m/v.mp4", {{"volume", 40}})).element.build();
  EXPECT_DOUBLE_EQ(r.video.volume, 0.4);
  EXPECT_FALSE(r.video.triggered);
  frameOf(item("v", "video/mp4", "/m/v.mp4")).element.build();
  EXPECT_DOUBLE_EQ(r.video.volume, 1.0);
  frameOf(item("v", "content", "/m/v.bin", {{"kind", "video"}}), "trigger:t9").element.build();
  EXPECT_TRUE(r.video.triggered);
  EXPECT_EQ(r.video.url, "/m/v.bin");
}

TEST_F(ZoneDrawingTest, AdvertisingItemIsDrawnAsItsCreative) {
  ZoneFrame f = frameOf({{"id", "ad1"},
                         {"mediaType", "ad_slot"},
                         {"settings", {{"slot_timeline_id", "s1"}, {"creative_url", "https://cdn.example/c.mp4"}}}});
  EXPECT_EQ(f.element.kind, "video");
  EXPECT_EQ(f.element.identity, "ad1_creative_0");
  f.element.build();
  EXPECT_EQ(r.video.url, "https://cdn.example/c.mp4");
}

TEST_F(ZoneDrawingTest, WebApplicationGetsItsPageAndPlayback) {
  frameOf(item("w", "web_app_instance", "https://apps.example/a", {{"iframeSrc", "https://apps.example/frame"},
                                                                  {"duration", 20}}))
      .element.build();
  EXPECT_EQ(r.web.url, "https://apps.example/frame");
  ASSERT_TRUE(r.web.playback && r.web.onStop);
  lv::AppPlayback p = r.web.playback();
  EXPECT_EQ(p.campaignId, std::optional<std::string>("c1"));
  EXPECT_EQ(p.campaignName, std::optional<std::string>("Spring"));
  EXPECT_EQ(p.duration, 20);
  EXPECT_EQ(p.reasonType, "time");
  EXPECT_EQ(p.reasonTime, loop->itemStart);

  frameOf(item("w", "web_app_instance", "https://apps.example/a"), "trigger:t1").element.build();
  EXPECT_FALSE(r.web.playback().campaignName.has_value());
  EXPECT_EQ(r.web.playback().duration, 15);
  // A page of a zone that is gone gets an empty playback and its stop request does nothing.
  auto playback = r.web.playback;
  auto stop = r.web.onStop;
  loop.reset();
  EXPECT_FALSE(playback().campaignId.has_value());
  stop(0, false);
}

TEST_F(ZoneDrawingTest, SameTextItemReusesItsElementUntilTheLoopResets) {
  auto& l = zone({item("t", "text", "", {{"text", "Hello"}})});
  ZoneDrawing d(l);
  ZoneFrame first = d.frame();
  first.element.build();
  EXPECT_EQ(r.text.text, "Hello");
  ZoneFrame again = d.frame();
  EXPECT_EQ(again.element.identity, first.element.identity);
  EXPECT_EQ(l.builderCache.size(), 1u);
  l.builderCache.clear();  // what the loop's reset does
  d.frame();
  EXPECT_EQ(l.builderCache.size(), 1u);
}

TEST_F(ZoneDrawingTest, ShapeDrawsItsSvgOrTheGeneratedShape) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect/></svg>";
  frameOf(item("s", "shape", svg)).element.build();
  EXPECT_EQ(r.svg, svg);
  // The reader fills a shape's URL from its properties; an item can still come without one.
  auto& l = zone({item("s", "shape", "", {{"fill", "red"}, {"kind", "circle"}})});
  l.widget().mediaItems[0]->mediaUrl = "";
  ZoneDrawing(l).frame().element.build();
  EXPECT_EQ(r.svg, lv::MediaItem::svgFromShapeProperties({{"fill", "red"}, {"shapeType", "circle"}}));
}

TEST_F(ZoneDrawingTest, StickerSources) {
  std::ofstream(home.path("s.svg")) << "<svg><circle/></svg>";
  std::ofstream(home.path("s.png")) << "png";
  struct Case {
    ordered_json settings;
    std::string url, identity, built;
  };
  for (const Case& c : std::vector<Case>{
           {{{"html", " <i>x</i> "}, {"remoteSrc", "https://x/y.svg"}}, "", "3_sticker_html_k", "stickerHtml"},
           {{{"remoteSrc", "<svg><rect/></svg>"}}, "", "3_sticker_inline_k", "stickerSvg"},
           {{{"remoteSrc", "file://" + home.path("s.svg")}}, "", "3_sticker_file_k", "stickerSvg"},
           {ordered_json::object(), home.path("s.png"), "3_sticker_img_k", "image"},
           {{{"remoteSrc", "https://cdn.example/s.svg"}}, "", "3_sticker_remote_k", "stickerHtml"},
           {{{"remoteSrc", home.path("missing.svg")}}, "", "3_sticker_remote_k", "stickerHtml"}}) {
    SCOPED_TRACE(c.identity);
    r.calls.clear();
    ZoneFrame f = frameOf(item("k", "sticker", c.url, c.settings));
    EXPECT_EQ(f.element.identity, c.identity);
    f.element.build();
    EXPECT_EQ(r.calls, std::vector<std::string>{c.built});
  }
  EXPECT_EQ(r.stickerHtml.source, home.path("missing.svg"));
  frameOf(item("k", "sticker", "", {{"html", " <i>x</i> "}, {"remoteSrc", "https://x/y.svg"}})).element.build();
  EXPECT_EQ(r.stickerHtml.inlineHtml, "<i>x</i>");
  EXPECT_EQ(r.stickerHtml.source, "");
  frameOf(item("k", "sticker", "", {{"remoteSrc", "file://" + home.path("s.svg")}})).element.build();
  EXPECT_EQ(r.stickerSvg.svg, "<svg><circle/></svg>");
}

TEST_F(ZoneDrawingTest, EmptyZoneShowsItsMessage) {
  VideoPlaylistWidget w;
  w.zoneId = "7";
  VideoPlaylistWidgetState l(w, nullptr);
  ZoneDrawing d(l);
  std::string shown;
  MediaElements::instance().emptyZone = [&](const std::string& text) {
    shown = text;
    return static_cast<GtkWidget*>(nullptr);
  };
  d.frame().element.build();
  EXPECT_EQ(shown, "Zone 7: No media items.");
}

}  // namespace
}  // namespace cvtest
