// Small helpers for tests with real windows (on the private X server of support/private_display).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace lvtest {

// An undecorated top-level window of that size at 0,0 (not shown yet).
GtkWidget* testWindow(int width, int height);
// A widget that paints itself in one colour (components 0..1).
GtkWidget* coloredArea(double red, double green, double blue);
// 0xRRGGBB on screen at (x, y) inside the window.
uint32_t windowPixel(GtkWidget* window, int x, int y);
// A screenshot of an area of the window (a new pixbuf; nullptr when it cannot be taken).
GdkPixbuf* windowShot(GtkWidget* window, int x, int y, int width, int height);

}  // namespace lvtest
