// The static media elements on screen: pictures from files, memory and the network decoded at
// the element's size, the broken marks and the failure callback, SVG fitted without
// distortion and drawn again at a new size, stickers from inline HTML, files and URLs, and HTML
// text without outside resources.
#include "platform/html_fragment_view.hpp"
#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/image_widget.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/picture_view.hpp"

namespace mediatest {
namespace {

using namespace lv::campaign_view;

MediaElements& elements() { return MediaElements::instance(); }

bool isGrey(Rgb c) { return std::abs(c.r - 158) < 12 && std::abs(c.g - 158) < 12 && std::abs(c.b - 158) < 12; }
bool isDark(Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; }

class ElementScreenTest : public MediaTest {
 protected:
  int greyPixels(int cx, int cy) {
    GdkPixbuf* shot = screenshot();
    int n = countPixels(shot, cx - 24, cy - 24, 48, 48, isGrey);
    g_object_unref(shot);
    return n;
  }
  bool waitForGreyMark(int cx, int cy) {
    return waitForShot([&](GdkPixbuf* shot) { return countPixels(shot, cx - 24, cy - 24, 48, 48, isGrey) > 100; });
  }
};

TEST_F(ElementScreenTest, LocalPicturesAreDecodedAtTheElementSizeAndStretched) {
  struct Case {
    const char* type;
    Rgb colour;
  };
  for (const Case& c : std::vector<Case>{{"png", kRed}, {"jpeg", kGreen}, {"webp", Rgb{255, 255, 0}}}) {
    SCOPED_TRACE(c.type);
    std::string path = pictureFile(std::string("big.") + c.type, c.colour, 1600, 1200, c.type);
    int failures = 0;
    GtkWidget* image = elements().image(ImageElement{path, [&] { ++failures; }});
    show(image, 200, 100);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {198, 1}, {1, 98}, {198, 98}, {100, 50}})
      EXPECT_TRUE(near(pixel(x, y), c.colour, 20)) << pixel(x, y) << " at " << x << "," << y;
    int w = 0, h = 0;
    pictureViewDecodedSize(image, &w, &h);
    EXPECT_EQ(w, 200);  // not the picture's 1600 x 1200, not the screen's size
    EXPECT_EQ(h, 100);
    EXPECT_EQ(failures, 0);
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

TEST_F(ElementScreenTest, DataUrisAndRawBase64PayloadsShowFromMemory) {
  const std::string png = pngBytes(kGreen, 8, 8);
  for (const std::string& source : {"data:image/png;base64," + base64(png), base64(png)}) {
    show(elements().image(ImageElement{source, {}}), 120, 60);
    EXPECT_TRUE(near(pixel(5, 5), kGreen)) << pixel(5, 5);
    EXPECT_TRUE(near(pixel(115, 55), kGreen));
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

TEST_F(ElementScreenTest, ATruncatedFileShowsTheMarkAndEndsItsItemOnceAfterTheFrame) {
  std::string path = writeFile("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
  int failures = 0;
  GtkWidget* image = elements().image(ImageElement{path, [&] { ++failures; }});
  EXPECT_EQ(failures, 0);
  show(image, 200, 200);
  lvtest::runLoopUntil([&] { return failures > 0; }, lvtest::kEventBoundMs);
  EXPECT_EQ(failures, 1);
  EXPECT_GT(greyPixels(100, 100), 100);
  waitFrames(3);
  lvtest::pumpLoop(50);
  EXPECT_EQ(failures, 1);
}

TEST_F(ElementScreenTest, AMissingFileShowsTheMarkWithoutEndingItsItem) {
  int failures = 0;
  show(elements().image(ImageElement{home.path("absent.png"), [&] { ++failures; }}), 200, 200);
  EXPECT_GT(greyPixels(100, 100), 100);
  EXPECT_TRUE(near(pixel(3, 3), kBlue));
  lvtest::pumpLoop(50);
  EXPECT_EQ(failures, 0);
}

TEST_F(ElementScreenTest, NetworkPicturesLoadAndFailuresShowTheMark) {
  lvtest::TlsTestServer server;
  const std::string png = pngBytes(kRed, 40, 40);
  server.on("/pic.png", [png](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, png, "image/png");
  });
  server.on("/gone.png", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 404, "missing", "text/plain");
  });
  show(elements().image(ImageElement{server.httpUrl("/pic.png"), {}}), 160, 90);
  EXPECT_TRUE(waitForPixel(2, 2, kRed));
  EXPECT_TRUE(waitForPixel(157, 87, kRed));
  gtk_widget_destroy(window_);
  window_ = nullptr;

  // A signed address: its failure reaches the console without the query.
  testing::internal::CaptureStdout();
  show(elements().image(ImageElement{server.httpUrl("/gone.png") + "?X-Amz-Signature=SECRETSIG&X-Amz-Credential=SECRET", {}}),
       160, 90);
  EXPECT_TRUE(waitForGreyMark(80, 45));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("failed to load " + server.httpUrl("/gone.png") + ": "), std::string::npos) << out;
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
}

TEST_F(ElementScreenTest, SvgIsFittedWithoutDistortion) {
  // A wide picture that asks to be stretched: it stays twice as wide as high, centred.
  show(elements().svg("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\" preserveAspectRatio=\"none\">"
                      "<rect width=\"100\" height=\"50\" fill=\"#00ff00\"/></svg>"),
       200, 200);
  EXPECT_TRUE(waitForPixel(100, 100, kGreen)) << pixel(100, 100);
  EXPECT_TRUE(near(pixel(2, 53), kGreen));
  EXPECT_TRUE(near(pixel(197, 147), kGreen));
  EXPECT_TRUE(near(pixel(100, 45), kBlue)) << pixel(100, 45);
  EXPECT_TRUE(near(pixel(100, 155), kBlue)) << pixel(100, 155);

  // Given twice the width, it is drawn again at the new size: the band fills the whole area,
  // where the first picture stretched over it would leave the top and bottom quarters empty.
  GtkWidget* backdrop = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window_))));
  gtk_widget_set_size_request(backdrop, 400, 200);
  gtk_window_resize(GTK_WINDOW(window_), 400, 200);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return near(pixelOf(shot, 395, 5), kGreen) && near(pixelOf(shot, 5, 195), kGreen);
  })) << pixel(395, 5) << " " << pixel(5, 195);
}

TEST_F(ElementScreenTest, SvgThatDoesNotParseSaysSo) {
  show(elements().svg("<svg><rect width=\"10\" </svg"), 300, 100);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return countPixels(shot, 0, 0, 300, 100, isDark) > 30; })) << "no text";
}

TEST_F(ElementScreenTest, InlineStickerHtmlIsCentredAndTransparentAround) {
  show(elements().stickerHtml(StickerHtmlElement{"https://ignored.example/s.svg",
                                                 "<div style=\"width:100px;height:50px;background:#ff0000\"></div>"}),
       200, 100);
  EXPECT_TRUE(waitForPixel(100, 50, kRed));
  EXPECT_TRUE(near(pixel(55, 30), kRed));
  EXPECT_TRUE(near(pixel(45, 50), kBlue)) << pixel(45, 50);
  EXPECT_TRUE(near(pixel(100, 20), kBlue)) << pixel(100, 20);
}

TEST_F(ElementScreenTest, StickerSourcesLoadFromUrlsAndFiles) {
  lvtest::TlsTestServer server;
  server.on("/sticker.svg", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200,
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                                 "<rect width=10 height=10 fill=#00ff00 /></svg>",
                                 "image/svg+xml");
  });
  server.on("/missing.svg", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 404, "no", "text/plain");
  });
  // Unquoted attributes are quoted before parsing; the square is fitted in the middle.
  show(elements().stickerHtml(StickerHtmlElement{server.httpUrl("/sticker.svg"), ""}), 200, 100);
  EXPECT_TRUE(waitForPixel(100, 50, kGreen));
  EXPECT_TRUE(near(pixel(20, 50), kBlue));
  gtk_widget_destroy(window_);
  window_ = nullptr;

  // A file whose SVG carries a raster picture: the picture alone, fitted.
  const std::string raster = base64(pngBytes(kRed, 20, 10));
  std::string file = writeFile("raster sticker.svg",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                               "<image width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," + raster +
                                   "\"/></svg>");
  gchar* escaped = g_uri_escape_string(file.c_str(), "/", TRUE);
  const std::string fileUrl = std::string("file://") + escaped;
  g_free(escaped);
  show(elements().stickerHtml(StickerHtmlElement{fileUrl, ""}), 200, 200);
  EXPECT_TRUE(waitForPixel(100, 100, kRed));
  EXPECT_TRUE(near(pixel(2, 52), kRed));
  EXPECT_TRUE(near(pixel(100, 45), kBlue));
  gtk_widget_destroy(window_);
  window_ = nullptr;

  testing::internal::CaptureStdout();
  show(elements().stickerHtml(StickerHtmlElement{server.httpUrl("/missing.svg") + "?token=SECRET", ""}), 200, 100);
  EXPECT_TRUE(waitForGreyMark(100, 50));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loading SVG from URL: " + server.httpUrl("/missing.svg") + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
}

TEST_F(ElementScreenTest, TextIsDrawnInItsColourOverWhatIsBeneath) {
  TextElement text{"", "HELLO", 60, std::string("Sans"), std::string("#ff0000"), {}, {}};
  show(elements().text(text), 400, 120);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return countPixels(shot, 100, 20, 200, 80, looksRed) > 300; }));
  EXPECT_TRUE(near(pixel(5, 5), kBlue));
  EXPECT_TRUE(near(pixel(395, 115), kBlue));
}

TEST_F(ElementScreenTest, ATextThatReplacesAnotherIsDrawnToo) {
  // As a feed-bound text does: its own (empty) text first, then the feed's value in its place.
  GtkWidget* box = gtk_event_box_new();
  GtkWidget* first = elements().text(TextElement{"", "", 60, std::string("Sans"), std::string("#ff0000"), {}, {}});
  gtk_container_add(GTK_CONTAINER(box), first);
  show(box, 400, 120);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::htmlFragmentRendered(first); }, lvtest::kEventBoundMs));
  gtk_widget_destroy(first);
  GtkWidget* second = elements().text(TextElement{"", "HELLO", 60, std::string("Sans"), std::string("#ff0000"), {}, {}});
  gtk_container_add(GTK_CONTAINER(box), second);
  gtk_widget_show_all(second);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) { return countPixels(shot, 100, 20, 200, 80, looksRed) > 300; }));
}

TEST_F(ElementScreenTest, HtmlTextShowsDataPicturesButFetchesNothingFromOutside) {
  lvtest::TlsTestServer server;
  const std::string png = pngBytes(kGreen, 10, 10);
  server.on("/tracker.png", [png](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, png, "image/png");
  });
  server.on("/style.css", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, "body{background:#00ff00}", "text/css");
  });
  TextElement text{"<link rel=\"stylesheet\" href=\"" + server.httpUrl("/style.css") + "\">"
                   "<img style=\"width:80px;height:80px\" src=\"data:image/png;base64," + base64(png) + "\">"
                   "<img style=\"width:80px;height:80px\" src=\"" + server.httpUrl("/tracker.png") + "\">",
                   "", {}, {}, {}, {}, {}};
  show(elements().text(text), 400, 100);
  EXPECT_TRUE(waitForShot([](GdkPixbuf* shot) {
    return countPixels(shot, 0, 0, 400, 100, [](Rgb c) { return near(c, kGreen); }) > 3000;
  }));
  lvtest::pumpLoop(500);
  GdkPixbuf* shot = screenshot();
  int green = countPixels(shot, 0, 0, 400, 100, [](Rgb c) { return near(c, kGreen); });
  g_object_unref(shot);
  EXPECT_LT(green, 80 * 80 + 800) << "a second picture or the remote style sheet came through";
  EXPECT_EQ(server.hits("/tracker.png"), 0);
  EXPECT_EQ(server.hits("/style.css"), 0);
}

}  // namespace
}  // namespace mediatest
