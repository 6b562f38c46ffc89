#include "media_fixture.hpp"

namespace mediatest {

std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

void MediaTest::SetUp() {
  static bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready) GTEST_SKIP() << "no display";
}

void MediaTest::TearDown() {
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  lvtest::pumpLoop(10);
}

GtkWidget* MediaTest::show(GtkWidget* element, int width, int height) {
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* backdrop = gtk_drawing_area_new();
  g_signal_connect(backdrop, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    return FALSE;
  }), nullptr);
  gtk_widget_set_size_request(backdrop, width, height);
  gtk_container_add(GTK_CONTAINER(overlay), backdrop);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), element);
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  lvtest::showCountingFrames(window_, &painted_);
  waitFrames(2);
  return element;
}

void MediaTest::waitFrames(int frames) { lvtest::waitForFrames(window_, painted_, frames); }

GdkPixbuf* MediaTest::screenshot() { return gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_)); }

Rgb MediaTest::pixel(int x, int y) {
  GdkPixbuf* shot = screenshot();
  Rgb c = pixelOf(shot, x, y);
  g_object_unref(shot);
  return c;
}

bool MediaTest::waitForShot(const std::function<bool(GdkPixbuf*)>& test, int limitMs) {
  bool first = true;
  return lvtest::runLoopUntil([&] {
    // Between two looks the loop runs a while: a redraw and a picture of the window at every
    // frame would take the processor from the work being waited for.
    if (!first) lvtest::pumpLoop(20);
    first = false;
    waitFrames(1);
    GdkPixbuf* shot = screenshot();
    bool ok = test(shot);
    g_object_unref(shot);
    return ok;
  }, limitMs);
}

bool MediaTest::waitForPixel(int x, int y, Rgb colour, int limitMs) {
  return waitForShot([&](GdkPixbuf* shot) { return near(pixelOf(shot, x, y), colour); }, limitMs);
}

int MediaTest::countPixels(GdkPixbuf* shot, int x, int y, int w, int h, const std::function<bool(Rgb)>& test) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      if (test(pixelOf(shot, i, j))) ++n;
  return n;
}

std::string MediaTest::pictureFile(const std::string& name, Rgb colour, int width, int height, const char* type) {
  GdkPixbuf* pb = lvtest::filledPixbuf(colour, width, height);
  std::string path = home.path(name);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save(pb, path.c_str(), type, &error, nullptr);
  g_object_unref(pb);
  EXPECT_TRUE(ok) << (error ? error->message : "");
  if (error) g_error_free(error);
  return path;
}

std::string MediaTest::pngBytes(Rgb colour, int width, int height) { return lvtest::solidPngBytes(colour, width, height); }

std::string MediaTest::writeFile(const std::string& name, const std::string& bytes) {
  std::string path = home.path(name);
  g_file_set_contents(path.c_str(), bytes.data(), bytes.size(), nullptr);
  return path;
}

}  // namespace mediatest
