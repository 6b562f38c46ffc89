// The application's entry point as the shell runs it, in a window on the private X server: it
// builds the real root, and the error hooks it installs send an error of the toolkit and an
// error that no task caught to the debug log and to the incident reporter.
#include <fstream>

#include "app_entry.hpp"
#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_diagnostics.hpp"
#include "support/gui_fixtures.hpp"
#include "utils/debug_log.hpp"
#include "utils/globle_variable.hpp"

namespace lvtest {
namespace {

class TestHost : public lv::AppHost {
 public:
  explicit TestHost(GtkWidget* box) : box_(box) {}
  GtkContainer* root() override { return GTK_CONTAINER(box_); }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  void afterFirstFrame(std::function<void()> fn) override { fn(); }

 private:
  GtkWidget* box_;
  std::vector<std::string> arguments_;
};

lv::Task<void> failingStep() {
  co_await lv::sleepFor(lv::Millis(1));
  throw std::runtime_error("the step fell over");
}

class AppEntry : public RootTest {
 protected:
  void TearDown() override {
    if (window) {
      settle([&] {
        for (const auto& r : cms().log().all())
          if (r.outcome == "pending") return false;
        return true;
      });
      letNetworkRun(100);
      gtk_widget_destroy(window);
      lv::currentPlayerCode().clear();
      letNetworkRun(100);
    }
    lv::setUncaughtErrorHandler(nullptr);
    RootTest::TearDown();
  }
  // The debug log's lines that hold part.
  static std::vector<std::string> logLines(const std::string& part) {
    std::vector<std::string> out;
    std::ifstream log(lv::debugLogPath());
    for (std::string line; std::getline(log, line);)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // Incident records with this message, still spooled or already sent to the CMS.
  std::vector<nlohmann::json> recorded(const std::string& message) {
    std::vector<nlohmann::json> out;
    for (const auto& text : lv::Preferences::instance().getStringList(lv::LinuxDiagnostics::kSpoolKey).value_or(
             std::vector<std::string>{}))
      if (auto record = lv::parseJson(text); record && record->value("log", "") == message) out.push_back(*record);
    for (const auto& m : published("player_logs"))
      if (m.json().value("log", "") == message) out.push_back(m.json());
    return out;
  }
  GtkWidget* window = nullptr;
};

TEST_F(AppEntry, TheEntryPointBuildsTheRootAndItsHooksReportToolkitAndUncaughtErrors) {
  code = "HOOK01";
  cms().pairing().addDevice(kMachineId, code, true);
  window = testWindow(1280, 720);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  TestHost host(box);
  auto started = lv::launch(lv::appMain(host));
  ASSERT_TRUE(settle([&] { return started.isDone(); }));
  ASSERT_FALSE(started.error());
  ASSERT_NE(gtk_bin_get_child(GTK_BIN(box)), nullptr) << "no root screen";

  // A toolkit error, as the toolkit reports it.
  gtk_widget_show(nullptr);
  const std::string critical = "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed";
  // An error that escapes a task nobody waits for; the process goes on.
  lv::spawn(failingStep(), "hook test");
  ASSERT_TRUE(settle([&] {
    return !recorded("Framework error: " + critical).empty() &&
           !recorded("Unhandled exception: the step fell over").empty() &&
           !logLines("uncaught: the step fell over").empty();
  })) << "the hooks did not report";

  auto framework = logLines(critical);
  ASSERT_EQ(framework.size(), 1u);
  EXPECT_NE(framework[0].find("FrameworkError"), std::string::npos) << framework[0];
  auto uncaught = logLines("uncaught: the step fell over");
  ASSERT_EQ(uncaught.size(), 1u);
  EXPECT_NE(uncaught[0].find("UncaughtError"), std::string::npos) << uncaught[0];
  EXPECT_EQ(recorded("Framework error: " + critical).front().value("type", ""), "error");
  EXPECT_EQ(recorded("Unhandled exception: the step fell over").front().value("type", ""), "error");
  // The root's player runs on behind the hooks: it asks the CMS about its pairing.
  EXPECT_TRUE(settle([&] { return cms().log().count("player/connection/") > 0; }));
}

}  // namespace
}  // namespace lvtest
