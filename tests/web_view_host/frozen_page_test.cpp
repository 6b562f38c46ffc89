// A page that blocks its main thread is reloaded, and restarts the player, or after a recent
// restart reboots the device, when that did not help; a page that moves after its reload says so.
#include "platform/preferences.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::Millis;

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
  std::vector<int> exits_;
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
