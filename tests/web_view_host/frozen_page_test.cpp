// A page that blocks its main thread is reloaded, and restarts the player when that did not help.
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
  std::vector<int> exits_;
};

TEST_F(FrozenPage, ABusyPageIsReloadedAndFreezingAgainAfterTheReloadRestartsThePlayer) {
  std::string path = page("busy.html", "<html><body>moving</body></html>");
  show(lv::makeView<lv::LinuxWebView>(localUrl(path)));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(waitForLoads(1));

  advance(Millis(10000), Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));

  evaluate(kFreeze);
  pumpLoop(100);
  // Checks every 10 s time out after 5 s; 45 s after the last answer the page is reloaded.
  int loads = state.loadEnds();
  advance(Millis(50000), Millis(5000), 20);
  ASSERT_TRUE(state.stallPolicy().reloaded);
  EXPECT_EQ(records("Screen content froze; reloading the page automatically").size(), 1u);
  EXPECT_TRUE(exits_.empty());

  // The reloaded page blocks again at once: within ten minutes of the reload the player restarts.
  ASSERT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));
  evaluate(kFreeze);
  pumpLoop(100);
  advance(Millis(60000), Millis(5000), 20);
  ASSERT_TRUE(runLoopUntil([&] { return !exits_.empty(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_TRUE(state.escalating());
  auto restartAt = lv::Preferences::instance().getInt(lv::LinuxWebViewState::kRestartAtKey);
  ASSERT_TRUE(restartAt.has_value());
  EXPECT_LE(*restartAt, lv::nowMillis());
  EXPECT_GT(*restartAt, lv::nowMillis() - 60000);
  EXPECT_EQ(records("Screen content froze again after a reload; restarting the player").size(), 1u);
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
  std::string path = page("busy.html", "<html><body>moving</body></html>");
  show(lv::makeView<lv::LinuxWebView>(localUrl(path)));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(waitForLoads(1));
  advance(Millis(10000), Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return state.framesSeen(); }));
  // Stuck: reloaded; stuck again after the reload: with no usable restart time, the player restarts.
  evaluate(kFreeze);
  pumpLoop(100);
  int loads = state.loadEnds();
  advance(Millis(50000), Millis(5000), 20);
  ASSERT_TRUE(state.stallPolicy().reloaded);
  ASSERT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));
  evaluate(kFreeze);
  pumpLoop(100);
  advance(Millis(60000), Millis(5000), 20);
  ASSERT_TRUE(runLoopUntil([&] { return !exits_.empty(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(exits_, std::vector<int>{1});
}

}  // namespace
}  // namespace lvtest
