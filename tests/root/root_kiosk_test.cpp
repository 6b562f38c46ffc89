// Kiosk pages in the player as it ships, from a "kiosk_schedule" sent over the broker: a
// read-aloud request made in the same turn as a title change is spoken (a recording fake
// espeak-ng on PATH), and a page that reported an error and then stuck in its script is
// reloaded by the runtime's recovery in a new web process, its server sees the request and the
// screen shows the page again.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_kiosk_speech.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"
#include "widgets/linux_kiosk_surface.hpp"

namespace {

using lv::KioskPageState;
using nlohmann::json;

class RootKiosk : public lvtest::RootTest {
 protected:
  void SetUp() override {
    lvtest::RootTest::SetUp();
    programs_.add("espeak-ng", "cat > '" + spokenFile() + ".tmp'; mv '" + spokenFile() + ".tmp' '" + spokenFile() +
                                   "'; exec sleep 30");
  }
  void TearDown() override {
    lv::KioskSpeech::instance().cancel();
    lvtest::RootTest::TearDown();
  }
  std::string spokenFile() const { return programs_.dir() + "/spoken.txt"; }
  std::string said() const { return lv::trim(lv::readFileText(spokenFile()).value_or("")); }

  // The kiosk page "kiosk.html" in colour, reporting "lqk:ready" once loaded.
  std::string kioskPage(const std::string& colour) {
    cms().media().addFile("kiosk.html",
                          "<!doctype html><html lang=\"en-GB\"><head><style>html,body{margin:0;height:100%;background:" +
                              colour + "}</style></head><body><script>"
                              "addEventListener('load', function () { document.title = 'lqk:ready'; });"
                              "</script></body></html>");
    return "https://localhost:" + std::to_string(cms().port()) + "/media/kiosk.html";
  }
  // The kiosk schedule of one campaign showing the page, sent as the CMS sends it.
  void publishKiosk(const std::string& page) {
    json doc{{"version_id", "kv1"}, {"document", {{"schemaVersion", 1}}}};
    cms().media().addFile("kv1.json", doc.dump());
    json campaign{{"campaign_id", "K"}, {"name", "Kiosk"}, {"version_id", "kv1"}, {"version_no", 1},
                  {"published_at", "2025-01-01"}, {"url", cms().mediaUrl("kv1.json")}, {"player_url", page},
                  {"schedule", json::object()}, {"source", "player"}};
    json message = {{"action", "kiosk_schedule"},
                    {"data", {{"campaigns", json::array({campaign})}, {"approvals", json::array()}}}};
    // Retained: the player may not yet have its subscription of the kiosk topic confirmed.
    mqtt().publish(code + "/kiosk", message.dump(), 1, true);
  }
  lv::LinuxKioskSurface* surface() { return root_->provider().kioskSurface(); }
  lv::KioskCampaignService& runtime() { return lv::KioskCampaignService::instance(); }
  lvtest::Rgb centre() {
    lvtest::pumpLoop(100);
    const uint32_t c = lvtest::windowPixel(window_, 960, 540);
    return lvtest::Rgb{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
  }
  // Runs a script in the kiosk page; false when it did not answer.
  bool run(const std::string& script) {
    auto answer = lv::launch(lvtest::scriptAnswer(surface()->kioskView()->controller().evaluateJavaScript(script)));
    return lvtest::runLoopUntil([&] { return answer.isDone(); }, lvtest::kEventBoundMs) && !answer.error();
  }
  size_t pageRequests() { return cms().log().to("/media/kiosk.html").size(); }
  static size_t logged(const std::string& part) {
    const std::string text = lv::readFileText(lv::debugLogPath()).value_or("");
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  lvtest::FakePrograms programs_;
};

TEST_F(RootKiosk, ARequestMadeInTheSameTurnAsATitleIsSpokenOnce) {
  startShippedRoot("ROOTKS1");
  publishKiosk(kioskPage("#00ff00"));
  ASSERT_TRUE(settle([&] { return surface()->kioskOn() && runtime().pageState == KioskPageState::ready; }, 40000))
      << "the kiosk page never reported itself";
  ASSERT_TRUE(settle([] { return logged("read-aloud hook is live") == 1; }));
  ASSERT_TRUE(run("speechSynthesis.speak(new SpeechSynthesisUtterance('first words')); document.title = 'lqk:session'; 1"));
  ASSERT_TRUE(settle([&] { return lv::fileExists(spokenFile()); })) << "the request was never spoken";
  EXPECT_EQ(said(), "first words");
  EXPECT_TRUE(settle([&] { return runtime().pageState == KioskPageState::session; }));
  const int first = lv::KioskSpeech::instance().speakingPid();
  ASSERT_GT(first, 0);
  // Nothing is said twice, however often the page sent the request before the player took it.
  lv::removeFile(spokenFile());
  ::kill(first, SIGTERM);
  letNetworkRun(2000);
  EXPECT_FALSE(lv::fileExists(spokenFile()));
  EXPECT_EQ(logged("read-aloud: 11 characters"), 1u);
}

TEST_F(RootKiosk, APageStuckInItsScriptIsReloadedInANewProcessByTheRecovery) {
  startShippedRoot("ROOTKS2");
  publishKiosk(kioskPage("#00ff00"));
  ASSERT_TRUE(settle([&] { return surface()->kioskOn() && runtime().pageState == KioskPageState::ready; }, 40000))
      << "the kiosk page never reported itself";
  ASSERT_TRUE(settle([&] { return lvtest::nearColour(centre(), lvtest::Rgb{0, 255, 0}, 10); }, 10000)) << centre();
  lv::WebViewController& controller = surface()->kioskView()->controller();
  ASSERT_TRUE(settle([&] { return controller.webProcessId() > 0; }));
  const int stuck = controller.webProcessId();
  const size_t before = pageRequests();
  kioskPage("#0000ff");  // what the page's server gives from now on
  ASSERT_TRUE(run("document.title = 'lqk:error'; setTimeout(function(){for(;;){}},0); 1"));
  ASSERT_TRUE(settle([] { return logged("page reported an error; reloading (1x)") == 1; }));
  // The reload comes 5 s later; the page is given 5 s to answer before it goes to a new process.
  advance(lv::Millis(12000), lv::Millis(500));
  ASSERT_TRUE(settle([&] { return pageRequests() > before; })) << "the page's server never saw the reload";
  EXPECT_TRUE(settle([&] { return lvtest::nearColour(centre(), lvtest::Rgb{0, 0, 255}, 10); }, 10000)) << centre();
  EXPECT_EQ(logged("page did not answer; reloading it in a new web process"), 1u);
  EXPECT_NE(controller.webProcessId(), stuck);
  EXPECT_TRUE(settle([&] { return runtime().pageState == KioskPageState::ready; }));
}

}  // namespace
