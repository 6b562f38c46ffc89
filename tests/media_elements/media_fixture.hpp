// Media elements in an offscreen window on the program's private X server: each element over a
// blue backdrop (so transparency shows), screenshots and pixel reads, waiting for colours,
// test pictures.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"

namespace mediatest {

using lvtest::looksBlue;
using lvtest::looksGreen;
using lvtest::looksRed;
using lvtest::pixelOf;
using lvtest::Rgb;
inline bool near(const Rgb& a, const Rgb& b, int tolerance = 12) { return lvtest::nearColour(a, b, tolerance); }

inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows the element at width x height over a blue backdrop in an offscreen window.
  GtkWidget* show(GtkWidget* element, int width, int height);
  void waitFrames(int frames = 2);
  // The window's pixels as last painted (a new pixbuf).
  GdkPixbuf* screenshot();
  Rgb pixel(int x, int y);
  // Runs the loop (repainting) until the pixel at (x, y) is near the colour.
  bool waitForPixel(int x, int y, Rgb colour, int limitMs = lvtest::kEventBoundMs);
  // Runs the loop (repainting) until the test holds for a fresh screenshot.
  bool waitForShot(const std::function<bool(GdkPixbuf*)>& test, int limitMs = lvtest::kEventBoundMs);
  // Pixels of the rectangle for which the test holds.
  static int countPixels(GdkPixbuf* shot, int x, int y, int w, int h, const std::function<bool(Rgb)>& test);

  // A one-colour picture file in the temporary home ("png", "jpeg", "webp", ...).
  std::string pictureFile(const std::string& name, Rgb colour, int width, int height, const char* type = "png");
  // The bytes of a one-colour PNG.
  static std::string pngBytes(Rgb colour, int width, int height);
  std::string writeFile(const std::string& name, const std::string& bytes);

  lvtest::TempHome home;
  GtkWidget* window_ = nullptr;
  int painted_ = 0;
};

std::string base64(const std::string& bytes);

}  // namespace mediatest
