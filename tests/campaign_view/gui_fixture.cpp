#include "gui_fixture.hpp"

#include <chrono>

namespace cvtest {

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

::testing::AssertionResult near(const Rgb& a, const Rgb& e, int tolerance) {
  if (std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance && std::abs(a.b - e.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " is not near " << e;
}

void GuiTest::SetUp() {
  static bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready) GTEST_SKIP() << "no display";
}

void GuiTest::TearDown() {
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  lvtest::pumpLoop(10);
}

GtkWidget* GuiTest::showInWindow(GtkWidget* child, int width, int height) {
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_set_size_request(child, width, height);
  gtk_container_add(GTK_CONTAINER(window_), child);
  gtk_widget_show_all(window_);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) { ++*static_cast<int*>(p); }),
                   &painted_);
  waitFrames(2);
  return window_;
}

void GuiTest::waitFrames(int frames) {
  const int target = painted_ + frames;
  gtk_widget_queue_draw(window_);
  lvtest::runLoopUntil([&] {
    if (painted_ < target) gtk_widget_queue_draw(window_);
    return painted_ >= target;
  }, 5000);
}

GdkPixbuf* GuiTest::screenshot() { return gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_)); }

Rgb GuiTest::pixel(GdkPixbuf* shot, int x, int y) const {
  const int n = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * n;
  return Rgb{p[0], p[1], p[2]};
}

std::string GuiTest::colourPng(const std::string& name, Rgb c, int width, int height) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pb, (guint32(c.r) << 24) | (guint32(c.g) << 16) | (guint32(c.b) << 8) | 0xff);
  std::string path = home.path(name + ".png");
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return path;
}

}  // namespace cvtest
