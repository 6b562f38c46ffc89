#include "support/gui_fixtures.hpp"

namespace lvtest {

namespace {
gboolean paintColor(GtkWidget*, cairo_t* cr, gpointer data) {
  const double* rgb = static_cast<const double*>(data);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_paint(cr);
  return FALSE;
}
}  // namespace

GtkWidget* testWindow(int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  return window;
}

GtkWidget* coloredArea(double red, double green, double blue) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* rgb = new double[3]{red, green, blue};
  g_signal_connect_data(area, "draw", G_CALLBACK(paintColor), rgb,
                        [](gpointer data, GClosure*) { delete[] static_cast<double*>(data); }, GConnectFlags(0));
  return area;
}

GdkPixbuf* windowShot(GtkWidget* window, int x, int y, int width, int height) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow) return nullptr;
  int originX = 0, originY = 0;
  gdk_window_get_origin(gdkWindow, &originX, &originY);
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), originX + x, originY + y, width, height);
}

uint32_t windowPixel(GtkWidget* window, int x, int y) {
  GdkPixbuf* shot = windowShot(window, x, y, 1, 1);
  if (!shot) return 0xffffffffu;
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  g_object_unref(shot);
  return rgb;
}

}  // namespace lvtest
