// A web view controller in a window on a private X server, over a temporary HOME.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "platform/web_view.hpp"
#include "support/gui_fixtures.hpp"
#include "support/temp_home.hpp"
#include "utils/local_media_path.hpp"

namespace lvtest {

using lv::json;
using lv::Millis;

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gtk_init(nullptr, nullptr);
    window_ = lvtest::testWindow(640, 360);
    controller_.onLoadEnd([this](const std::string& url) { loadEnds_.push_back(url); });
    controller_.onTitleChanged([this](const std::string& title) { titles_.push_back(title); });
  }
  void TearDown() override {
    controller_.dispose();
    gtk_widget_destroy(window_);
  }
  // A page in the media cache, as web views show it.
  std::string page(const std::string& name, const std::string& html) {
    const std::string dir = lv::joinPath(lv::Paths::get().stateDir, "media-cache");
    lv::makeDirs(dir);
    std::string path = lv::joinPath(dir, name);
    std::ofstream(path) << html;
    return lv::localPageUrl(path).value_or("");
  }
  void start(const std::string& url) {
    lvtest::runTask(awaitFuture(controller_.initialize(url)));
    ASSERT_TRUE(controller_.ready());
    gtk_container_add(GTK_CONTAINER(window_), controller_.widget());
    gtk_widget_show_all(window_);
  }
  bool waitForLoadEnds(size_t count, int limitMs = lvtest::kEventBoundMs) {
    return lvtest::runLoopUntil([&] { return loadEnds_.size() >= count; }, limitMs);
  }
  static lv::Task<void> awaitFuture(lv::Future<void> f) { co_await f; }
  static lv::Task<json> awaitJson(lv::Future<json> f) { co_return co_await f; }
  json evaluate(const std::string& script, Millis timeout = Millis(5000)) {
    return lvtest::runTask(awaitJson(controller_.evaluateJavaScript(script, timeout)));
  }

  lvtest::TempHome home_;
  GtkWidget* window_ = nullptr;
  lv::WebViewController controller_;
  std::vector<std::string> loadEnds_;
  std::vector<std::string> titles_;
};

}  // namespace lvtest
