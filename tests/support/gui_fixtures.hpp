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
// A pointer press and release at (x, y) of the top-level window, delivered to the window that
// the X server would pick (the topmost visible one there, through pass-through windows).
void clickAt(GtkWidget* toplevel, int x, int y);
// A key press and release (a GDK key value such as GDK_KEY_Escape) sent to the window.
void pressKey(GtkWidget* toplevel, guint keyval);
// A screenshot of an area of the window (a new pixbuf; nullptr when it cannot be taken).
GdkPixbuf* windowShot(GtkWidget* window, int x, int y, int width, int height);

}  // namespace lvtest
