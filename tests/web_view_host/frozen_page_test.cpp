// A page that blocks its main thread is reloaded, and restarts the player, or after a recent
// restart reboots the device, when that did not help; a page that moves after its reload says so;
// a page held for good by its script is loaded again all the same, and a reload that does not
// load gives up in time.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/loopback_server.hpp"
#include "platform/preferences.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::Millis;

// A script that never ends: the page's process answers nothing from then on.
constexpr const char* kEndlessScript = "setTimeout(function(){for(;;){}},0);'stuck'";
constexpr const char* kFreeze = "setTimeout(function(){var end=Date.now()+2500;while(Date.now()<end){}},0);'frozen'";

class FrozenPage : public WebHostTest {
 protected:
  void SetUp() override {
    WebHostTest::SetUp();
    lv::LinuxWebViewState::exitProcess = [this](int status) { exits_.push_back(status); };
  }
  void TearDown() override {
    lv::LinuxWebViewState::exitProcess = [](int status) { std::exit(status); };
    WebHostTest::TearDown();
  }
  // Shows a page, lets its frame counter answer once, then blocks it until the watch reloads it.
  lv::LinuxWebViewState& frozenAndReloaded() {
    std::string path = page("busy.html", "<html><body>moving</body></html>");
    show(lv::makeView<lv::LinuxWebView>(localUrl(path)));
    lv::LinuxWebViewState& state = element_->state();
    EXPECT_TRUE(waitForLoads(1));
    advance(Millis(10000), Millis(10000));
    EXPECT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));
    evaluate(kFreeze);
    pumpLoop(100);
    int loads = state.loadEnds();
    advance(Millis(50000), Millis(5000), 20);
    EXPECT_TRUE(state.stallPolicy().reloaded);
    EXPECT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));
    return state;
  }
  // The reloaded page blocks again, for longer than the stall time.
  void freezeAgain() {
    evaluate(kFreeze);
    pumpLoop(100);
    advance(Millis(60000), Millis(5000), 20);
  }
  // Moves virtual time on, 5 s at a time, until the watch has asked for a reload.
  bool advanceUntilReloaded(lv::LinuxWebViewState& state) {
    for (int step = 0; step < 20 && !state.stallPolicy().reloaded; ++step) advance(Millis(5000), Millis(5000), 20);
    return state.stallPolicy().reloaded;
  }
  std::vector<int> exits_;
};

// A page on a page server of the test's own.
class ServedPage {
 public:
  ServedPage()
      : server_(std::make_unique<lv::LoopbackServer>(0, [](const lv::HttpRequestHead&) { return std::nullopt; },
                                                     [this](const lv::HttpRequestHead&) {
                                                       ++requests;
                                                       return lv::HttpReply{200, "text/html",
                                                                            "<html><body>moving</body></html>"};
                                                     })),
        port_(server_->port()) {}
  ~ServedPage() {
    if (silent_ >= 0) close(silent_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stuck.html"; }
  // From now on the port takes connections and never answers.
  void fallSilent() {
    server_.reset();
    silent_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(silent_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent_, 16), 0);
  }
  int requests = 0;

 private:
  std::unique_ptr<lv::LoopbackServer> server_;
  int port_;
  int silent_ = -1;
};

TEST_F(FrozenPage, ABusyPageIsReloadedAndFreezingAgainAfterTheReloadRestartsThePlayer) {
  lv::LinuxWebViewState& state = frozenAndReloaded();
  EXPECT_EQ(records("Screen content froze; reloading the page automatically").size(), 1u);
  EXPECT_TRUE(exits_.empty());

  // The reloaded page blocks again at once: within ten minutes of the reload the player restarts.
  freezeAgain();
  ASSERT_TRUE(runLoopUntil([&] { return !exits_.empty(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_TRUE(state.escalating());
  auto restartAt = lv::Preferences::instance().getInt(lv::LinuxWebViewState::kRestartAtKey);
  ASSERT_TRUE(restartAt.has_value());
  EXPECT_LE(*restartAt, lv::nowMillis());
  EXPECT_GT(*restartAt, lv::nowMillis() - 60000);
  EXPECT_EQ(records("Screen content froze again after a reload; restarting the player").size(), 1u);
}

TEST_F(FrozenPage, StillFrozenAfterARecentRestartRebootsAndARefusedRebootEndsThePlayer) {
  const struct {
    const char* systemctl;  // the fake's body
    std::vector<int> exits;
    const char* printed;  // a console line that must appear; none: no refusal line
  } cases[] = {{"exit 0", {}, nullptr},
               {"echo 'Access denied' >&2; exit 1", {1}, "[WEB_RECOVERY] reboot refused: Access denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.systemctl);
    lvtest::FakePrograms fakes;
    fakes.add("systemctl", c.systemctl);
    exits_.clear();
    lv::Preferences::instance().setInt(lv::LinuxWebViewState::kRestartAtKey, lv::nowMillis() - 10 * 60 * 1000);
    lv::Preferences::instance().remove(lv::LinuxWebViewState::kRebootAtKey);
    testing::internal::CaptureStdout();
    lv::LinuxWebViewState& state = frozenAndReloaded();
    freezeAgain();
    ASSERT_TRUE(runLoopUntil([&] { return fakes.calls("systemctl").size() == 1; }, lvtest::kEventBoundMs));
    pumpLoop(200);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakes.calls("systemctl").front(), (std::vector<std::string>{"--no-ask-password", "reboot"}));
    EXPECT_EQ(exits_, c.exits);
    EXPECT_TRUE(state.escalating());
    EXPECT_NE(printed.find("[WEB_RECOVERY] still frozen after a restart, rebooting"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("reboot refused") != std::string::npos, c.printed != nullptr) << printed;
    if (c.printed) {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    auto rebootAt = lv::Preferences::instance().getInt(lv::LinuxWebViewState::kRebootAtKey);
    ASSERT_TRUE(rebootAt.has_value());
    EXPECT_GT(*rebootAt, lv::nowMillis() - 60000);
    // An escalated element checks no more.
    advance(Millis(60000), Millis(10000), 20);
    EXPECT_EQ(fakes.calls("systemctl").size(), 1u);
    gtk_widget_destroy(element_->widget());
    pumpLoop(50);
  }
  EXPECT_EQ(records("Screen content froze again after a restart; rebooting the screen").size(), 2u);
}

TEST_F(FrozenPage, APageMovingAfterItsReloadIsReportedOnceAndLeftAlone) {
  testing::internal::CaptureStdout();
  lv::LinuxWebViewState& state = frozenAndReloaded();
  // The page's frame counter moves once a second: each check comes a little over a second after
  // the one before.
  advance(Millis(120000), Millis(10000), 1200);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(state.stallPolicy().reloaded);
  EXPECT_FALSE(state.escalating());
  EXPECT_TRUE(exits_.empty());
  const std::string line = "[WEB_RECOVERY] frozen page moving again";
  const size_t at = printed.find(line);
  EXPECT_NE(at, std::string::npos) << printed;
  EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << "told twice";
  EXPECT_EQ(records("Screen content is moving again after an automatic reload").size(), 1u);
  EXPECT_EQ(records("Screen content froze; reloading the page automatically").size(), 1u);
}

// The check reads a counter that the first check in each document installs: a page loaded
// again gets a new one and goes on counting, so it is not taken for frozen.
TEST_F(FrozenPage, APageLoadedAgainCountsAnewAndIsNotReloaded) {
  std::string path = page("moving.html", "<html><body>moving</body></html>");
  show(lv::makeView<lv::LinuxWebView>(localUrl(path)));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(waitForLoads(1));
  advance(Millis(10000), Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));

  state.controller().loadUrl(state.pageUrl());
  ASSERT_TRUE(waitForLoads(2));
  EXPECT_EQ(evaluate("window.__lmvFrames === undefined"), true);
  // The counter takes a frame a second: each check comes a little over a second after the last.
  advance(Millis(60000), Millis(10000), 1200);
  EXPECT_EQ(evaluate("window.__lmvFrames > 1"), true);
  EXPECT_FALSE(state.stallPolicy().reloaded);
  EXPECT_EQ(state.loadEnds(), 2);
  EXPECT_TRUE(records("Screen content froze").empty());
}

// A served page whose script runs on for good once the watch has seen it move. Sees the page
// reloaded at the first stall all the same: its server gets the request, the page loads again
// with no failure reported and moves, and the watch says so.
TEST_F(FrozenPage, APageHeldForGoodByItsScriptIsLoadedAgain) {
  ServedPage served;
  show(lv::makeView<lv::LinuxWebView>(served.url()));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(waitForLoads(1));
  advance(Millis(10000), Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));
  testing::internal::CaptureStdout();
  evaluate(kEndlessScript);
  const int loads = state.loadEnds();
  ASSERT_TRUE(advanceUntilReloaded(state));
  EXPECT_TRUE(runLoopUntil([&] { return served.requests == 2; })) << "the reload never reached the page's server";
  EXPECT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));
  EXPECT_FALSE(state.failed());
  EXPECT_EQ(state.lastLoadEnd(), served.url());
  // Checks come every other step, each a little over two seconds after the one before: the
  // page's counter takes a frame a second.
  advance(Millis(30000), Millis(5000), 1200);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("[WEB_RECOVERY] frozen page moving again"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("reload unavailable"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("failed page detected"), std::string::npos) << printed;
  EXPECT_EQ(evaluate("1 + 1"), 2);
}

// The same page, whose server then takes connections and never answers. Sees the reload give
// up after its 4 seconds, saying so.
TEST_F(FrozenPage, AReloadThatLoadsNothingGivesUpInTime) {
  ServedPage served;
  show(lv::makeView<lv::LinuxWebView>(served.url()));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(waitForLoads(1));
  advance(Millis(10000), Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));
  served.fallSilent();
  testing::internal::CaptureStdout();
  evaluate(kEndlessScript);
  ASSERT_TRUE(advanceUntilReloaded(state));
  pumpLoop(500);
  const std::string before = testing::internal::GetCapturedStdout();
  EXPECT_EQ(before.find("reload unavailable"), std::string::npos) << "gave up before its time: " << before;
  testing::internal::CaptureStdout();
  advance(Millis(5000), Millis(5000), 20);
  pumpLoop(100);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("[WEB_RECOVERY] reload unavailable: timed out"), std::string::npos) << before << printed;
}

TEST_F(FrozenPage, AStoredRestartTimeThatIsNoDateCountsAsNone) {
  lv::Preferences::instance().setString(lv::LinuxWebViewState::kRestartAtKey, "soon");
  // Stuck: reloaded; stuck again after the reload: with no usable restart time, the player restarts.
  frozenAndReloaded();
  freezeAgain();
  ASSERT_TRUE(runLoopUntil([&] { return !exits_.empty(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(exits_, std::vector<int>{1});
}

}  // namespace
}  // namespace lvtest
