#include "support/x_window_watch.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace lvtest {

namespace {
GdkWindow* foreignWindow(unsigned long xid) {
  return gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), static_cast<Window>(xid));
}

std::optional<std::string> readProperty(unsigned long xid, const char* name, const char* type, int* format) {
  GdkWindow* window = foreignWindow(xid);
  if (!window) return std::nullopt;
  GdkAtom actualType;
  gint actualFormat = 0, length = 0;
  guchar* data = nullptr;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  gboolean ok = gdk_property_get(window, gdk_atom_intern(name, FALSE), gdk_atom_intern(type, FALSE), 0, 65536, FALSE,
                                 &actualType, &actualFormat, &length, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  g_object_unref(window);
  if (!ok || !data) return std::nullopt;
  std::string out(reinterpret_cast<char*>(data), length);
  g_free(data);
  *format = actualFormat;
  return out;
}
}  // namespace

XWindowWatch::XWindowWatch() {
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root, &XWindowWatch::filter, this);
}

XWindowWatch::~XWindowWatch() { gdk_window_remove_filter(gdk_get_default_root_window(), &XWindowWatch::filter, this); }

GdkFilterReturn XWindowWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<XWindowWatch*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == CreateNotify) ++self->created_;
  if (event->type == MapNotify && event->xmap.event != event->xmap.window)
    self->mapped_.push_back({static_cast<unsigned long>(event->xmap.window), g_get_monotonic_time()});
  return GDK_FILTER_CONTINUE;
}

std::optional<std::string> XWindowWatch::title(unsigned long xid) {
  int format = 0;
  return readProperty(xid, "_NET_WM_NAME", "UTF8_STRING", &format);
}

std::optional<long> XWindowWatch::pid(unsigned long xid) {
  int format = 0;
  auto data = readProperty(xid, "_NET_WM_PID", "CARDINAL", &format);
  if (!data || data->size() < sizeof(long)) return std::nullopt;
  return *reinterpret_cast<const long*>(data->data());
}

}  // namespace lvtest
