// Fixtures of the screen tests: GTK under the test display, a temporary HOME with the assets
// beside the "executable", a settings store of the test's own, a player model stand-in, and
// helpers to look into and draw widget trees.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/notifier.hpp"
#include "services/linux_configuration.hpp"
#include "support/temp_home.hpp"
#include "views/player_screen_model.hpp"

namespace lvtest {

// The player model as far as the screens see it.
struct FakePlayer : lv::Notifier {
  lv::MqttState state = lv::MqttState::initial;
  double progress = 0;
  std::string code;
  std::vector<std::pair<double, double>> taps;
  int launches = 0;
  lv::PlayerScreenModel model();
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the custom logo setting and writes the logo file (empty content removes the file).
  void setCustomLogo(const std::string& fileContent);

  std::unique_ptr<TempHome> home;
  lv::LinuxConfiguration settings;
  FakePlayer player;
  std::vector<GtkWidget*> windows;

  // Shows the widget alone in a window of that size at the top left of the screen and waits
  // until it has been drawn.
  GtkWidget* show(GtkWidget* widget, int width, int height);
  // What the window shows, as drawn by GTK (not read back from the display, where the windows
  // of tests running side by side may overlap it).
  std::shared_ptr<GdkPixbuf> snapshot(GtkWidget* window);
  // Draws the widget alone, off screen, at that size.
  std::shared_ptr<GdkPixbuf> render(GtkWidget* widget, int width, int height);
};

// Texts of every visible label under the widget, in tree order.
std::vector<std::string> labelTexts(GtkWidget* root);
bool hasText(GtkWidget* root, const std::string& text);
// The first widget under root (root included) with that name, or nullptr.
GtkWidget* findNamed(GtkWidget* root, const std::string& name);
int countWidgets(GtkWidget* root, bool (*test)(GtkWidget*));
// Lets GTK lay out and draw.
void settle(int ms = 100);
// 0xRRGGBB of a pixel.
uint32_t pixelAt(GdkPixbuf* pixbuf, int x, int y);
// A PNG of one colour.
std::string solidPng(int width, int height, uint32_t colour);

}  // namespace lvtest
