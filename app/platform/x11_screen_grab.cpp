#include "platform/x11_screen_grab.hpp"

#include <gdk/gdk.h>

#include <algorithm>

#include "core/paths.hpp"

namespace lv {

namespace {
// The open display of that name, or a newly opened one (closed by the caller).
GdkDisplay* displayNamed(const std::string& name, bool& opened) {
  opened = false;
  GdkDisplay* current = gdk_display_get_default();
  if (current && name == gdk_display_get_name(current)) return current;
  GdkDisplay* other = gdk_display_open(name.c_str());
  opened = other != nullptr;
  return other;
}
}  // namespace

bool grabX11ScreenToJpeg(const std::string& displayName, const std::string& path, int quality, std::string& error) {
  bool opened = false;
  GdkDisplay* display = displayNamed(displayName, opened);
  if (!display) {
    error = "cannot open display " + displayName;
    return false;
  }
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  int width = root ? gdk_window_get_width(root) : 0;
  int height = root ? gdk_window_get_height(root) : 0;
  GdkPixbuf* picture = width > 0 && height > 0 ? gdk_pixbuf_get_from_window(root, 0, 0, width, height) : nullptr;
  bool ok = false;
  if (!picture) {
    error = "the screen of " + displayName + " cannot be read";
  } else {
    std::string q = std::to_string(std::clamp(quality, 0, 100));
    GError* e = nullptr;
    gchar* jpeg = nullptr;
    gsize size = 0;
    ok = gdk_pixbuf_save_to_buffer(picture, &jpeg, &size, "jpeg", &e, "quality", q.c_str(), nullptr);
    if (!ok) error = e ? e->message : "JPEG encoding failed";
    if (e) g_error_free(e);
    g_object_unref(picture);
    // Written beside and renamed into place: a reader of the file sees the last picture or this
    // one whole, never one half written.
    if (ok && !writeFileAtomic(path, std::string(jpeg, size), false)) {
      ok = false;
      error = "cannot write " + path;
    }
    g_free(jpeg);
  }
  if (opened) gdk_display_close(display);
  return ok;
}

}  // namespace lv
