// GTK under Xvfb: an offscreen window (so parallel test programs cannot cover each other),
// waiting for painted frames, screenshots and pixel reads, one-colour PNG files.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"

namespace cvtest {

using lvtest::Rgb;
// The plain colours the pictures of these tests are painted in.
inline const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};
// Each channel within `tolerance` of the expected value.
inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 6) {
  return lvtest::nearColour(actual, expected, tolerance);
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An offscreen window of the given size holding `child`.
  GtkWidget* showInWindow(GtkWidget* child, int width, int height);
  // Runs the main loop until `frames` more frames of the window have been painted.
  void waitFrames(int frames = 2);
  // The window's pixels as last painted.
  GdkPixbuf* screenshot();
  Rgb pixel(GdkPixbuf* shot, int x, int y) const;
  // A PNG of one colour in the temporary home.
  std::string colourPng(const std::string& name, Rgb colour, int width = 64, int height = 64);

  lvtest::TempHome home;
  GtkWidget* window_ = nullptr;
  int painted_ = 0;
};

}  // namespace cvtest
