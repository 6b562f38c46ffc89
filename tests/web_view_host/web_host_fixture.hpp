// Web page elements in a real window on a private X server, in virtual time.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/web_view.hpp"
#include "support/gui_fixtures.hpp"
#include "support/temp_home.hpp"
#include "widgets/linux_web_view.hpp"

namespace lvtest {

class WebHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the element into the window and waits until its browser is ready.
  lv::LinuxWebView* show(GtkWidget* element);
  // A page file in the media cache of the temporary HOME; its path.
  std::string page(const std::string& name, const std::string& html);
  // The address under which web views show that file.
  static std::string localUrl(const std::string& path);
  // Advances virtual time in steps of `step`, letting the engine work after each.
  void advance(lv::Millis total, lv::Millis step = lv::Millis(5000), int pumpMs = 30);
  // Runs the main loop until the element's page has finished `count` loads in all.
  bool waitForLoads(size_t count, int limitMs = lvtest::kEventBoundMs);
  lv::json evaluate(const std::string& script);
  // The incident lines recorded so far whose text holds `part`.
  std::vector<std::string> records(const std::string& part) const;

  TempHome home_;
  VirtualTime time_;
  GtkWidget* window_ = nullptr;
  lv::LinuxWebView* element_ = nullptr;
  std::vector<std::pair<std::string, std::string>> logs_;
};


}  // namespace lvtest
