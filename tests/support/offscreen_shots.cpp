#include "support/offscreen_shots.hpp"

#include <cstdlib>

#include "support/temp_home.hpp"

namespace lvtest {

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

::testing::AssertionResult nearColour(const Rgb& a, const Rgb& e, int tolerance) {
  if (std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance && std::abs(a.b - e.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " is not near " << e;
}

bool looksRed(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool looksGreen(const Rgb& c) { return c.g > 200 && c.r < 60 && c.b < 60; }
bool looksBlue(const Rgb& c) { return c.b > 200 && c.r < 60 && c.g < 60; }

Rgb pixelOf(GdkPixbuf* shot, int x, int y) {
  const int n = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * n;
  return Rgb{p[0], p[1], p[2]};
}

GdkPixbuf* filledPixbuf(Rgb c, int width, int height) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pb, (guint32(c.r) << 24) | (guint32(c.g) << 16) | (guint32(c.b) << 8) | 0xff);
  return pb;
}

std::string solidPngBytes(Rgb colour, int width, int height) {
  GdkPixbuf* pb = filledPixbuf(colour, width, height);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pb);
  return out;
}

void showCountingFrames(GtkWidget* window, int* painted) {
  gtk_widget_show_all(window);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) { ++*static_cast<int*>(p); }),
                   painted);
}

void waitForFrames(GtkWidget* window, const int& painted, int frames) {
  const int target = painted + frames;
  gtk_widget_queue_draw(window);
  runLoopUntil([&] {
    if (painted < target) gtk_widget_queue_draw(window);
    return painted >= target;
  }, kEventBoundMs);
}

}  // namespace lvtest
