// The pure rules of the static media elements: the image header test and source routes, SVG
// attribute quoting and view-box growth, sticker routing and sources, the text HTML builder.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "support/temp_home.hpp"
#include "views/campaign_view/image_source.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/sticker_source.hpp"
#include "views/campaign_view/sticker_svg_content.hpp"
#include "views/campaign_view/svg_text_operations.hpp"
#include "views/campaign_view/text_html.hpp"

namespace {

using namespace lv::campaign_view;
using lv::encodeUriComponent;

std::string b64(const std::string& bytes) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = t;
  g_free(t);
  return out;
}

std::string riff(uint32_t declared, size_t fileLength, const char* form = "WEBP") {
  std::string f = "RIFF";
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((declared >> (8 * i)) & 0xff));
  f += form;
  f.resize(fileLength, 'x');
  return f;
}

TEST(ImageHeaderTest, LengthAndWebpRiffSizeDecide) {
  lvtest::TempHome home;
  struct Case {
    std::string name, bytes;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"eleven", std::string(11, 'a'), false},
      {"twelve", std::string(12, 'a'), true},
      {"png-head", std::string("\x89PNG\r\n\x1a\n", 8) + "abcdefgh", true},
      {"jpeg-head", std::string("\xff\xd8\xff", 3) + std::string(9, '\0'), true},
      {"truncated-png", std::string("\x89PNG\r\n\x1a\n", 8), false},
      {"webp-exact", riff(100, 108), true},
      {"webp-short", riff(100, 107), false},
      {"webp-long", riff(100, 109), false},
      {"riff-not-webp", riff(5, 40, "WAVE"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = home.path(c.name);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), c.bytes.data(), c.bytes.size(), nullptr));
    EXPECT_EQ(_looksLikeValidImageFile(path), c.passes);
  }
  EXPECT_FALSE(_looksLikeValidImageFile(home.path("missing.png")));
}

TEST(ImageSourceTest, DataUrisAndRawPayloadsDecodeToMemoryEverythingElseByItsPrefix) {
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(90, '\x07');
  const std::string payload = b64(bytes);
  ASSERT_GE(payload.size(), 80u);
  std::string wrapped = payload.substr(0, 40) + "\n  " + payload.substr(40);
  struct Case {
    std::string source;
    ImageRoute route;
    std::string location;  // network and file
  };
  const std::vector<Case> cases = {
      {"data:image/png;base64," + payload, ImageRoute::memory, ""},
      {"data:image/jpeg;base64," + wrapped, ImageRoute::memory, ""},  // whitespace removed
      {payload, ImageRoute::memory, ""},                               // raw payload
      {"data:image/png;base64", ImageRoute::file, "data:image/png;base64"},  // no comma
      {"data:image/png;base64,@@@@", ImageRoute::file, "data:image/png;base64,@@@@"},
      {"data:image/png;base64,abcde", ImageRoute::file, "data:image/png;base64,abcde"},  // bad length
      {"https://cdn.example/a.png", ImageRoute::network, "https://cdn.example/a.png"},
      {"http://cdn.example/a.png", ImageRoute::network, "http://cdn.example/a.png"},
      {"/media/a.png", ImageRoute::file, "/media/a.png"},
      {payload.substr(0, 60), ImageRoute::file, payload.substr(0, 60)},  // too short to be a payload
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 50));
    ImagePlan plan = planImageSource(c.source);
    EXPECT_EQ(plan.route, c.route);
    if (c.route == ImageRoute::memory)
      EXPECT_EQ(plan.bytes, bytes);
    else
      EXPECT_EQ(plan.location, c.location);
  }
}

TEST(SvgNormalisationTest, UnquotedAttributeValuesGetQuoted) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"<rect fill=silver/>", "<rect fill=\"silver\"/>"},
      {"<rect fill= red>", "<rect fill=\"red\">"},
      {"<rect stroke=#00ff00 stroke-width=3>", "<rect stroke=\"#00ff00\" stroke-width=\"3\">"},
      {"<polygon points=0,0 10,0 10,10/>", "<polygon points=\"0,0 10,0 10,10\"/>"},
      {"<path d=M0 0 L10 10>", "<path d=\"M0 0 L10 10\">"},
      {"<svg viewBox=0 0 10 10>", "<svg viewBox=\"0 0 10 10\">"},
      {"<rect width=10 height=20/>", "<rect width=\"10\" height=\"20\"/>"},
      {"<rect x=1 fill=\\\"red\\\"/>", "<rect x=\"1\" fill=\"red\"/>"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><circle cx=\"5\" r='2'/></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle cx=\"5\" r='2'/></svg>"},
      {"<rect id=\"a\" width=\"1\"/>", "<rect id=\"a\" width=\"1\"/>"},
      {"<g -x=1 y=2 9z=3/>", "<g -x=\"1\" y=\"2 9z=3\"/>"},
      // The padding of a data image is no attribute value.
      {"<image href=\"data:image/png;base64,iVBO+Rw0d==\"/>", "<image href=\"data:image/png;base64,iVBO+Rw0d==\"/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(_normalizeSvgForParser(c.in), c.out) << c.in;
}

TEST(SvgNormalisationTest, LongTextsStayFastAndUnchangedWhereNothingIsUnquoted) {
  std::string letters(200000, 'a');
  std::string mixed;
  for (int i = 0; i < 100000; ++i) mixed += "a1";
  std::string svg = "<svg><text>" + letters + "</text><desc>" + mixed + "</desc></svg>";
  EXPECT_EQ(_normalizeSvgForParser(svg), svg);
}

TEST(SvgViewBoxTest, GrowsByTheWidestStrokeOrStaysUnchanged) {
  struct Case {
    std::string in, out;
  };
  const std::string body = "<rect stroke-width=\"4\"/></svg>";
  const std::vector<Case> cases = {
      {"<svg viewBox=\"0 0 100 100\">" + body, "<svg viewBox=\"-2.0 -2.0 104.0 104.0\">" + body},
      {"<svg viewBox=\"0,0,10,10\"><g stroke-width=\"1.5\"/><g stroke-width=\"1\"/></svg>",
       "<svg viewBox=\"-0.75 -0.75 11.5 11.5\"><g stroke-width=\"1.5\"/><g stroke-width=\"1\"/></svg>"},
      {"<svg width=\"50\" height=\"20\">" + body, "<svg viewBox=\"-2.0 -2.0 54.0 24.0\" width=\"50\" height=\"20\">" + body},
      {"<svg viewBox=\"0 0 100 100\"><rect/></svg>", "<svg viewBox=\"0 0 100 100\"><rect/></svg>"},  // no stroke
      {"<svg viewBox=\"0 0 100\">" + body, "<svg viewBox=\"0 0 100\">" + body},                    // three numbers
      {"<svg width=\"50\">" + body, "<svg width=\"50\">" + body},                                  // no height
      {"<rect stroke-width=\"2\"/>", "<rect stroke-width=\"2\"/>"},                                // no root tag
      {"<svg viewBox=\"0 0 100 100\"><rect stroke-width=\"0\"/></svg>",
       "<svg viewBox=\"0 0 100 100\"><rect stroke-width=\"0\"/></svg>"},
  };
  for (const Case& c : cases) EXPECT_EQ(_expandSvgViewBoxForStroke(c.in), c.out) << c.in;
}

// An SVG of exactly `length` characters with nothing that needs the image route but length.
std::string plainSvg(size_t length) {
  std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><desc>";
  std::string tail = "</desc></svg>";
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST(StickerRoutingTest, SizeAndContentChooseTheRoute) {
  ASSERT_EQ(plainSvg(8000).size(), 8000u);
  EXPECT_EQ(planStickerSvg(plainSvg(8000)).route, StickerSvgRoute::svgElement);
  EXPECT_EQ(planStickerSvg(plainSvg(8001)).route, StickerSvgRoute::image);
  EXPECT_EQ(planStickerSvg("<svg><defs><pattern id=\"p\"/></defs></svg>").route, StickerSvgRoute::image);
  EXPECT_EQ(planStickerSvg("<svg><use xlink:href=\"#a\"/></svg>").route, StickerSvgRoute::image);

  // Real artwork of any size is drawn whole.
  EXPECT_EQ(planStickerSvg(plainSvg(400000)).route, StickerSvgRoute::image);

  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels!!";
  const std::string withPicture = "<svg><image width=\"1\" HREF = 'data:image/PNG;base64," + b64(png).insert(4, "\n ") + "'/>";
  StickerSvgPlan raster = planStickerSvg(withPicture + "</svg>");
  EXPECT_EQ(raster.route, StickerSvgRoute::raster);
  EXPECT_EQ(raster.rasterBytes, png);
  // In artwork beyond a small sticker an embedded picture is one part of the drawing.
  EXPECT_EQ(planStickerSvg(withPicture + "<desc>" + std::string(8000, 'a') + "</desc></svg>").route,
            StickerSvgRoute::image);
  // A data image that does not decode leaves the picture to the image route.
  EXPECT_EQ(planStickerSvg("<svg><image href=\"data:image/png;base64,abcde\"/></svg>").route, StickerSvgRoute::image);
}

TEST(StickerRoutingTest, UriComponentEncodingKeepsOnlyTheUnreservedMarks) {
  EXPECT_EQ(encodeUriComponent("aZ09-_.!~*'() <>\"#%/é"), "aZ09-_.!~*'()%20%3C%3E%22%23%25%2F%C3%A9");
}

TEST(StickerSourceTest, SourcesResolveToUrlsOrPaths) {
  const char* old = std::getenv("LUMENVIA_API_BASE");
  std::string saved = old ? old : "";
  setenv("LUMENVIA_API_BASE", "https://cms.example:8443/v1/", 1);
  struct Case {
    std::string source;
    bool remote;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"https://cdn.example/s.svg", true, "https://cdn.example/s.svg"},
      {"http://cdn.example/s.svg", true, "http://cdn.example/s.svg"},
      {"/_next/static/s.svg", true, "https://cms.example:8443/_next/static/s.svg"},
      {"/static/s.svg", true, "https://cms.example:8443/static/s.svg"},
      {"file:///media/my%20sticker.svg", false, "/media/my sticker.svg"},
      {"/media/s.svg", false, "/media/s.svg"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    StickerSource s = _resolveSource(c.source);
    EXPECT_EQ(s.remote, c.remote) << c.source;
    EXPECT_EQ(s.location, c.location) << c.source;
  }
  if (old)
    setenv("LUMENVIA_API_BASE", saved.c_str(), 1);
  else
    unsetenv("LUMENVIA_API_BASE");

  EXPECT_EQ(_normalizeLocalMediaPath("  file:///media/my%20sticker.svg "), "/media/my sticker.svg");
  EXPECT_EQ(_normalizeLocalMediaPath(" /media/a.png "), "/media/a.png");
  EXPECT_EQ(_normalizeLocalMediaPath("   "), std::nullopt);

  EXPECT_EQ(stickerTextRoute(""), StickerTextRoute::broken);
  EXPECT_EQ(stickerTextRoute("<html><p>x</p></html>"), StickerTextRoute::html);
  EXPECT_EQ(stickerTextRoute("<body><svg/></body>"), StickerTextRoute::html);
  EXPECT_EQ(stickerTextRoute("<?xml version=\"1.0\"?><svg/>"), StickerTextRoute::svg);
  EXPECT_EQ(stickerTextRoute("plain words"), StickerTextRoute::svgImage);
  EXPECT_EQ(_wrapHtml("<b>x</b>"),
            "<div style=\"width:100%;height:100%;display:flex;align-items:center;justify-content:center;"
            "overflow:hidden;\"><b>x</b></div>");
}

TEST(TextHtmlTest, PlainTextGetsTheStyleListInOrder) {
  TextElement plain{"", "Hello <b>there</b>", {}, {}, {}, {}, {}};
  EXPECT_EQ(_getBodyInner(plain),
            "<p style=\"font-size: 16px; font-family: Arial, sans-serif; color: black; width: 100%; height: 100%; "
            "display: flex; align-items: center; justify-content: center; text-align: center\">Hello <b>there</b></p>");

  TextElement styled{"", "Hi", 40, std::string("Roboto"), std::string("#ff0000"), 2, 3};
  EXPECT_EQ(_getBodyInner(styled),
            "<p style=\"font-size: 40px; font-family: Roboto; color: #ff0000; -webkit-text-stroke-width: 2px; "
            "text-stroke-width: 2px; text-shadow: 0 0 3px rgba(0,0,0,0.5); width: 100%; height: 100%; "
            "display: flex; align-items: center; justify-content: center; text-align: center\">Hi</p>");

  TextElement zero{"", "Hi", {}, {}, {}, 0, 0};
  EXPECT_EQ(_getBodyInner(zero).find("stroke"), std::string::npos);
  EXPECT_EQ(_getBodyInner(zero).find("shadow"), std::string::npos);
}

TEST(TextHtmlTest, HtmlTextWinsWithItsCssNamesMadeStandard) {
  TextElement html{"<span style=\"fontSize: 20px;fontFamily:Arial;textAlign:left;textShadow:none\">x</span>",
                   "ignored", 99, {}, {}, {}, {}};
  EXPECT_EQ(_getBodyInner(html),
            "<span style=\"font-size: 20px;font-family:Arial;text-align:left;text-shadow:none\">x</span>");
  EXPECT_EQ(textWidgetHtml(html),
            "<div style=\"width:100%;height:100%;display:flex;align-items:center;justify-content:center;"
            "text-align:center;\">" +
                _getBodyInner(html) + "</div>");
}

}  // namespace
