#include "gui_fixture.hpp"

#include <chrono>

namespace cvtest {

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
  lvtest::showCountingFrames(window_, &painted_);
  waitFrames(2);
  return window_;
}

void GuiTest::waitFrames(int frames) { lvtest::waitForFrames(window_, painted_, frames); }

GdkPixbuf* GuiTest::screenshot() { return gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_)); }

Rgb GuiTest::pixel(GdkPixbuf* shot, int x, int y) const { return lvtest::pixelOf(shot, x, y); }

std::string GuiTest::colourPng(const std::string& name, Rgb c, int width, int height) {
  GdkPixbuf* pb = lvtest::filledPixbuf(c, width, height);
  std::string path = home.path(name + ".png");
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return path;
}

}  // namespace cvtest
