#include "support/gui_fixtures.hpp"

#include "platform/hardware_keyboard.hpp"

namespace lvtest {

namespace {
gboolean paintColor(GtkWidget*, cairo_t* cr, gpointer data) {
  const double* rgb = static_cast<const double*>(data);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_paint(cr);
  return FALSE;
}
}  // namespace

namespace {
GdkWindow* windowAt(GdkWindow* parent, int x, int y, int& localX, int& localY) {
  for (GList* l = gdk_window_peek_children(parent); l; l = l->next) {
    auto* child = static_cast<GdkWindow*>(l->data);
    if (!gdk_window_is_visible(child)) continue;
    int cx = 0, cy = 0;
    gdk_window_get_position(child, &cx, &cy);
    const int w = gdk_window_get_width(child), h = gdk_window_get_height(child);
    if (x < cx || y < cy || x >= cx + w || y >= cy + h) continue;
    if (GdkWindow* inner = windowAt(child, x - cx, y - cy, localX, localY)) return inner;
    if (gdk_window_get_pass_through(child)) continue;
    localX = x - cx;
    localY = y - cy;
    return child;
  }
  return nullptr;
}

void buttonEvent(GtkWidget* toplevel, int x, int y, GdkEventType type) {
  GdkWindow* root = gtk_widget_get_window(toplevel);
  int lx = x, ly = y;
  GdkWindow* target = windowAt(root, x, y, lx, ly);
  if (!target) target = root;
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.x = lx;
  event->button.y = ly;
  event->button.x_root = x;
  event->button.y_root = y;
  event->button.button = 1;
  event->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void keyEvent(GtkWidget* toplevel, guint keyval, GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->key.keyval = keyval;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) && n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // As the display delivers a key: to the application's keyboard handlers first.
  if (!lv::HardwareKeyboard::dispatch(event->key)) gtk_main_do_event(event);
  gdk_event_free(event);
}
}  // namespace

void clickAt(GtkWidget* toplevel, int x, int y) {
  buttonEvent(toplevel, x, y, GDK_BUTTON_PRESS);
  buttonEvent(toplevel, x, y, GDK_BUTTON_RELEASE);
}

void pressKey(GtkWidget* toplevel, guint keyval) {
  keyEvent(toplevel, keyval, GDK_KEY_PRESS);
  keyEvent(toplevel, keyval, GDK_KEY_RELEASE);
}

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
