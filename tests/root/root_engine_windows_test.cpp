// Pages that ask the web engine for windows of its own, in the player as it ships, in a zone of
// a campaign and as a kiosk page: a print, taps on a file input and a colour input, a right
// click, a frame that asks for a sign-in (in the zone), and a form's list. No window of the engine's is
// mapped on the display, the page's own counter goes on, each request leaves its line in the
// debug log, the list opens inside the page's area and takes a tap on an option, and the
// screen after the page (a new campaign, the end of the kiosk schedule) is clean.
#include <gtest/gtest.h>

#include <functional>

#include "core/paths.hpp"
#include "root/root_fixture.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/page_elements.hpp"
#include "support/real_keys.hpp"
#include "support/tls_server.hpp"
#include "support/x_window_watch.hpp"
#include "utils/debug_log.hpp"
#include "widgets/linux_kiosk_surface.hpp"
#include "widgets/linux_web_view.hpp"

namespace {

using nlohmann::json;

const lvtest::Rgb kGreen{0, 255, 0};
const lvtest::Rgb kBlue{0, 0, 255};

// Where the page puts its controls (CSS pixels from its top left).
constexpr int kControlWidth = 240, kControlHeight = 48;
constexpr int kFileTop = 40, kColourTop = 120, kListTop = 200;

// `left`: the controls' left edge; SECRET: a frame address that asks for a password.
std::string askingPage(int left, const std::string& secret, const std::string& onLoad) {
  const std::string box = "position:absolute;left:" + std::to_string(left) + "px;width:" + std::to_string(kControlWidth) +
                          "px;height:" + std::to_string(kControlHeight) + "px;font-size:20px;top:";
  return "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}</style></head><body>"
         "<input id=\"file\" type=\"file\" title=\"pick a file\" style=\"" + box + std::to_string(kFileTop) + "px\">"
         "<input id=\"colour\" type=\"color\" style=\"" + box + std::to_string(kColourTop) + "px\">"
         "<select id=\"pick\" style=\"" + box + std::to_string(kListTop) + "px\">"
         "<option>one</option><option>two</option><option>three</option></select>"
         "<iframe src=\"" + secret + "\" style=\"position:absolute;left:" + std::to_string(left) +
         "px;top:300px;width:200px;height:60px;border:0\"></iframe>"
         "<script>window.__count = 0; window.__printed = false;"
         "setInterval(function () { window.__count++; }, 50);"
         "function printNow() { window.print(); window.__printed = true; }"
         "addEventListener('load', function () { " + onLoad + " });</script></body></html>";
}

class EngineWindows : public lvtest::RootTest {
 protected:
  void SetUp() override {
    lvtest::RootTest::SetUp();
    server_.on("/secret", [](SoupServerMessage* msg, const std::string&) {
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "WWW-Authenticate",
                                   "Basic realm=\"back office\"");
      lvtest::TlsTestServer::reply(msg, 401, "<html><body style=\"margin:0;background:#00ff00\"></body></html>",
                                   "text/html");
    });
  }

  json run(lv::WebViewController& controller, const std::string& script) {
    auto answer = lv::launch(lvtest::scriptAnswer(controller.evaluateJavaScript(script)));
    if (!lvtest::runLoopUntil([&] { return answer.isDone(); }, lvtest::kEventBoundMs) || answer.error()) return nullptr;
    return *answer.state()->value;
  }
  lvtest::Rgb colourAt(int x, int y) {
    const uint32_t c = lvtest::windowPixel(window_, x, y);
    return lvtest::Rgb{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
  }
  static bool logged(const std::string& part) {
    return lv::readFileText(lv::debugLogPath()).value_or("").find(part) != std::string::npos;
  }
  // Every point of the rectangle's grid shows the colour.
  bool allOf(int x, int y, int w, int h, const lvtest::Rgb& colour) {
    for (int px = x + 4; px < x + w; px += 40)
      for (int py = y + 4; py < y + h; py += 40)
        if (!lvtest::nearColour(colourAt(px, py), colour, 10)) return false;
    return true;
  }

  // The page's requests one after another, in a page whose controls start at `left` inside the
  // page's area (areaX, width areaWidth, from the top of the window); outside it the screen
  // shows `beside` (when the area is not the whole window).
  void askForWindows(const std::function<lv::WebViewController&()>& controller, int left, int areaX, int areaWidth,
                     const lvtest::Rgb& beside, bool signIn) {
    lvtest::XWindowWatch watch;
    const int x = areaX + left + kControlWidth / 2;
    auto count = [&] { return run(controller(), "window.__count").get<long long>(); };
    const long long before = count();
    auto besideUntouched = [&] { return areaWidth >= 1920 || allOf(areaX + areaWidth, 0, 1920 - areaX - areaWidth, 1080, beside); };

    if (signIn) {
      EXPECT_TRUE(settle([&] { return logged("page sign-in (password for 127.0.0.1) not shown"); }))
          << "the frame's sign-in was not answered";
    }
    run(controller(), "setTimeout(printNow, 0); 1");
    EXPECT_TRUE(settle([&] { return run(controller(), "window.__printed") == true; })) << "window.print() never returned";
    EXPECT_TRUE(logged("page print not shown"));

    lvtest::tapAt(window_, x, kFileTop + kControlHeight / 2);
    EXPECT_TRUE(settle([&] { return logged("page file chooser not shown"); })) << "the file input's tap did nothing";
    lvtest::tapAt(window_, x, kColourTop + kControlHeight / 2);
    EXPECT_TRUE(settle([&] { return logged("page colour chooser not shown"); })) << "the colour input's tap did nothing";
    lvtest::tapAt(window_, areaX + areaWidth / 2, 700, 3);
    EXPECT_TRUE(settle([&] { return logged("page context menu not shown"); })) << "the right click did nothing";

    // The list opens below itself, inside the page's area; a tap on its last option picks it.
    lvtest::tapAt(window_, x, kListTop + kControlHeight / 2);
    const int below = kListTop + kControlHeight + 24;
    ASSERT_TRUE(settle([&] { return !lvtest::nearColour(colourAt(x, below), kGreen, 10); }, 10000))
        << "the list did not open below itself";
    lvtest::pumpLoop(300);
    EXPECT_TRUE(besideUntouched()) << "the list reached out of the page's area";
    int bottom = below;
    while (bottom < 1060 && !lvtest::nearColour(colourAt(x, bottom), kGreen, 10)) ++bottom;
    lvtest::tapAt(window_, x, bottom - 22);
    EXPECT_TRUE(settle([&] { return run(controller(), "document.getElementById('pick').value") == "three"; }))
        << "the tap on the last option did not pick it: " << run(controller(), "document.getElementById('pick').value");
    EXPECT_TRUE(settle([&] { return lvtest::nearColour(colourAt(x, below), kGreen, 10); })) << "the list stayed open";

    // The pointer rests on the file input, whose tooltip would come up meanwhile.
    lvtest::tapAt(window_, x, kFileTop + kControlHeight / 2);
    lvtest::pumpLoop(1500);
    EXPECT_GT(count(), before + 10) << "the page stood still";
    EXPECT_TRUE(allOf(areaX + left + kControlWidth + 20, 0, areaWidth - left - kControlWidth - 40, 1080, kGreen))
        << "something of the engine's own lies over the page";
    EXPECT_TRUE(besideUntouched());
    EXPECT_TRUE(watch.mapped().empty()) << watch.mapped().size() << " windows were mapped on the display, the first "
                                        << lvtest::XWindowWatch::title(watch.mapped().front().xid).value_or("untitled");
  }

  lvtest::TlsTestServer server_;
};

TEST_F(EngineWindows, APageInAZoneOpensNoWindowOfTheEnginesAndItsListStaysInItsZone) {
  startShippedRoot("ENGWIN1");
  cms().media().addFile("blue.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  // The controls sit at the zone's right edge, so that a list centred on its control would
  // reach into the other zone.
  const int left = 960 - kControlWidth - 20;
  server_.on("/asking.html", [&](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, askingPage(left, server_.httpUrl("/secret"), ""), "text/html");
  });
  json pageZone = {{"id", 1}, {"x", 0}, {"y", 0}, {"width", 960}, {"height", 1080},
                   {"mediaItems", json::array({{{"id", "asking"}, {"item_id", "asking"}, {"mediaType", "text/html"},
                                                {"mediaUrl", server_.httpUrl("/asking.html")},
                                                {"settings", {{"duration", 600}}}}})}};
  auto pictureZone = [&](int x, int width) {
    return json{{"id", x + 2}, {"x", x}, {"y", 0}, {"width", width}, {"height", 1080},
                {"mediaItems", json::array({{{"id", "blue"}, {"item_id", "blue"}, {"mediaType", "image"},
                                             {"mediaUrl", cms().mediaUrl("blue.png")},
                                             {"settings", {{"duration", 600}}}}})}};
  };
  command(campaignMessage("asking", json::array({pageZone, pictureZone(960, 960)})));
  ASSERT_TRUE(ackFor("asking").has_value());
  auto page = [&]() -> lv::WebViewController& { return lvtest::pageElements(window_).front()->state().controller(); };
  ASSERT_TRUE(settle([&] {
    auto pages = lvtest::pageElements(window_);
    return pages.size() == 1 && pages.front()->state().ready() && allOf(0, 400, 960, 600, kGreen);
  }, 40000)) << "the page never showed";
  askForWindows(page, left, 0, 960, kBlue, true);
  if (HasFatalFailure()) return;

  // The next campaign shows its picture on the whole screen, and nothing of the page's stays.
  command(campaignMessage("after", json::array({pictureZone(0, 1920)})));
  ASSERT_TRUE(ackFor("after").has_value());
  EXPECT_TRUE(settle([&] { return lvtest::pageElements(window_).empty() && allOf(0, 0, 1920, 1080, kBlue); }, 20000))
      << "the screen after the page shows " << colourAt(180, 280);
}

TEST_F(EngineWindows, AKioskPageOpensNoWindowOfTheEnginesAndTheSignageAfterItIsClean) {
  startShippedRoot("ENGWIN2");
  // Served by the CMS over https, where a frame of plain http would not load: no sign-in here.
  cms().media().addFile("asking.html", askingPage(60, "about:blank", "document.title = 'lqk:idle';"));
  json doc{{"version_id", "ew1"}, {"document", {{"schemaVersion", 1}}}};
  cms().media().addFile("ew1.json", doc.dump());
  json campaign{{"campaign_id", "K"}, {"name", "Kiosk"}, {"version_id", "ew1"}, {"version_no", 1},
                {"published_at", "2025-01-01"}, {"url", cms().mediaUrl("ew1.json")},
                {"player_url", "https://localhost:" + std::to_string(cms().port()) + "/media/asking.html"}, {"schedule", json::object()}, {"source", "player"}};
  auto publish = [&](json campaigns) {
    json message = {{"action", "kiosk_schedule"}, {"data", {{"campaigns", std::move(campaigns)}, {"approvals", json::array()}}}};
    mqtt().publish(code + "/kiosk", message.dump(), 1, true);
  };
  lv::LinuxKioskSurface* surface = root_->provider().kioskSurface();
  publish(json::array({campaign}));
  ASSERT_TRUE(settle([&] { return surface->kioskOn() && allOf(0, 400, 1920, 600, kGreen); }, 40000))
      << "the kiosk page never showed: " << colourAt(960, 540);
  askForWindows([&]() -> lv::WebViewController& { return surface->kioskView()->controller(); }, 60, 0, 1920, kGreen, false);
  if (HasFatalFailure()) return;

  publish(json::array());
  EXPECT_TRUE(settle([&] { return !surface->kioskOn(); }, 20000)) << "the kiosk page stayed";
  lvtest::pumpLoop(500);
  EXPECT_FALSE(lvtest::nearColour(colourAt(60 + kControlWidth / 2, kListTop + kControlHeight + 24), kGreen, 10))
      << "the kiosk page's list is still on screen";
}

}  // namespace
