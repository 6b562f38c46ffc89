// Through the real root screen: an unpaired player without a network opens the setup hotspot
// from its own management loop, and the root shows the setup screen in place of the state's
// screen until the access point closes.
#include <gtk/gtk.h>

#include <cstdlib>
#include <set>

#include "hotspot/hotspot_fixture.hpp"
#include "platform/process_runner.hpp"
#include "platform/reachability.hpp"
#include "provider/main_provider.hpp"
#include "screens/screens_fixture.hpp"
#include "services/linux_configuration.hpp"
#include "utils/globle_variable.hpp"

namespace {

using namespace std::chrono_literals;

// The network tools and the helper run as the fakes on PATH; every other program the player
// would start is not there.
class FakeToolsOnly : public lv::ProcessRunner {
 public:
  explicit FakeToolsOnly(lv::ProcessRunner& tools) : tools_(tools) {}
  lv::Task<lv::ProcessResult> run(lv::ProcessRequest request) override {
    static const std::set<std::string> tools{"pkexec", "nmcli", "id", "ip"};
    if (!request.argv.empty() && tools.count(request.argv.front())) co_return co_await tools_.run(std::move(request));
    lv::ProcessResult none;
    none.error = "not available in tests";
    co_return none;
  }

 private:
  lv::ProcessRunner& tools_;
};

lv::Task<bool> offline() { co_return false; }

class RootHotspotTest : public lvtest::HotspotTest {
 protected:
  void SetUp() override {
    static const bool gtkReady = gtk_init_check(nullptr, nullptr);
    if (!gtkReady) GTEST_SKIP() << "no display for GTK";
    HotspotTest::SetUp();
    // Nothing answers where the CMS and the broker would be.
    const std::string dead = "127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort());
    setenv("LUMENVIA_API_BASE", ("https://" + dead + "/v1/").c_str(), 1);
    setenv("LUMENVIA_MQTT_URL", ("wss://" + dead + "/mqtt").c_str(), 1);
    lv::ProcessRunner::setInstance(&runner);
    lv::Reachability::instance().setProbe([] { return offline(); });
    lv::currentPlayerCode().clear();
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    lvtest::pumpLoop(100);
    lv::Reachability::instance().setProbe(nullptr);
    lv::ProcessRunner::setInstance(&programs);
    unsetenv("LUMENVIA_API_BASE");
    unsetenv("LUMENVIA_MQTT_URL");
    HotspotTest::TearDown();
  }
  FakeToolsOnly runner{programs};  // the tools it runs are counted by the fixture's runner
  GtkWidget* window = nullptr;
};

TEST_F(RootHotspotTest, TheManagementLoopOpensTheHotspotAndTheRootShowsItsScreen) {
  GtkWidget* root = lv::makeView<lv::MqttProvider>();
  window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), root);
  gtk_widget_show_all(window);
  lvtest::pumpLoop(200);
  EXPECT_EQ(lvtest::findNamed(root, "SetupHotspotView"), nullptr);

  // Management ticks every 30 s; offline for three minutes, the next one opens the hotspot.
  for (int i = 0; i < 12 && !hotspot().hotspot; ++i) {
    advance(30s);
    settle([&] { return hotspot().hotspot.has_value(); }, 1500);
  }
  ASSERT_TRUE(hotspot().hotspot) << "the management loop did not open the hotspot";
  EXPECT_EQ(helperRequests("hotspot_start").size(), 1u);
  lvtest::pumpLoop(100);
  GtkWidget* slot = lvtest::findNamed(root, "StateScreen");
  ASSERT_NE(slot, nullptr);
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(slot));
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(gtk_widget_get_name(shown), "SetupHotspotView");

  // Closed again: the state's screen is back.
  lvtest::waitFor(lv::launch(hotspot().stop("test")));
  lvtest::pumpLoop(100);
  shown = gtk_bin_get_child(GTK_BIN(slot));
  ASSERT_NE(shown, nullptr);
  EXPECT_STRNE(gtk_widget_get_name(shown), "SetupHotspotView");
  EXPECT_EQ(lvtest::findNamed(root, "SetupHotspotView"), nullptr);
}

}  // namespace
