// Offscreen windows for screenshot tests: counting painted frames, waiting for them, and
// reading colours out of screenshots. Offscreen windows cannot be covered by the windows of
// other test programs running at the same time.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <ostream>
#include <string>

namespace lvtest {

struct Rgb {
  int r, g, b;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c);
// Each channel within `tolerance` of the expected value.
::testing::AssertionResult nearColour(const Rgb& actual, const Rgb& expected, int tolerance);

// Plainly that colour, as a video or a compressed picture shows it: its channel above 200, the
// other two below 60.
bool looksRed(const Rgb& c);
bool looksGreen(const Rgb& c);
bool looksBlue(const Rgb& c);

Rgb pixelOf(GdkPixbuf* shot, int x, int y);
// A new opaque picture of one colour.
GdkPixbuf* filledPixbuf(Rgb colour, int width, int height);
// The bytes of a PNG file of one colour.
std::string solidPngBytes(Rgb colour, int width, int height);

// Shows the window and from then on adds one to *painted after every painted frame.
void showCountingFrames(GtkWidget* window, int* painted);
// Runs the main loop (asking for redraws) until `frames` more frames were painted, at most for
// the bound of any event (kEventBoundMs).
void waitForFrames(GtkWidget* window, const int& painted, int frames);

}  // namespace lvtest
