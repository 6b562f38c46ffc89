#include "web_view_host/web_host_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "utils/debug_log.hpp"
#include "utils/local_media_path.hpp"

namespace lvtest {

void WebHostTest::SetUp() {
  gtk_init(nullptr, nullptr);
  lv::LinuxDiagnostics::resetForTests();
  lv::AppSdkController::instance().resetForTests();
  window_ = testWindow(640, 360);
  lv::LinuxConfiguration::instance().onLog = [this](const std::string& m, const std::string& l) {
    logs_.emplace_back(m, l);
  };
}

void WebHostTest::TearDown() {
  lv::LinuxConfiguration::instance().onLog = nullptr;
  gtk_widget_destroy(window_);
  pumpLoop(50);
  lv::AppSdkController::instance().resetForTests();
  lv::LinuxDiagnostics::resetForTests();
}

lv::LinuxWebView* WebHostTest::show(GtkWidget* element) {
  element_ = lv::LinuxWebView::from(element);
  EXPECT_NE(element_, nullptr);
  gtk_container_add(GTK_CONTAINER(window_), element);
  gtk_widget_show_all(window_);
  EXPECT_TRUE(runLoopUntil([&] { return element_->state().ready(); }, lvtest::kEventBoundMs));
  return element_;
}

std::string WebHostTest::page(const std::string& name, const std::string& html) {
  const std::string dir = lv::joinPath(lv::Paths::get().stateDir, "media-cache");
  lv::makeDirs(dir);
  std::string path = lv::joinPath(dir, name);
  std::ofstream(path) << html;
  return path;
}

std::string WebHostTest::localUrl(const std::string& path) { return lv::localPageUrl(path).value_or(""); }

void WebHostTest::advance(lv::Millis total, lv::Millis step, int pumpMs) {
  for (lv::Millis done(0); done < total; done += step) {
    time_.advance(step);
    pumpLoop(pumpMs);
  }
}

bool WebHostTest::waitForLoads(size_t count, int limitMs) {
  return runLoopUntil([&] { return element_->state().loadEnds() >= static_cast<int>(count); }, limitMs);
}

namespace {
lv::Task<lv::json> awaitJson(lv::Future<lv::json> f) { co_return co_await f; }
}  // namespace

lv::json WebHostTest::evaluate(const std::string& script) {
  auto f = lv::launch(awaitJson(element_->state().controller().evaluateJavaScript(script, lv::Millis(600000))));
  if (!runLoopUntil([&] { return f.isDone(); }, lvtest::kEventBoundMs)) throw std::runtime_error("script did not answer");
  if (f.error()) std::rethrow_exception(f.error());
  return *f.state()->value;
}

std::vector<std::string> WebHostTest::records(const std::string& part) const {
  // Known watchdog texts land in the debug log under the tag "watchdog".
  runLoopUntil([] { return false; }, 100);
  std::vector<std::string> out;
  std::ifstream log(lv::debugLogPath());
  std::string line;
  while (std::getline(log, line))
    if (line.find("[watchdog]") != std::string::npos && line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace lvtest
