// The image element until the full one is installed: a local image file decoded once and
// drawn stretched over the element's area; other sources show a placeholder.
#include <gtk/gtk.h>

#include "core/text.hpp"
#include "views/campaign_view/media_elements.hpp"

namespace lv::campaign_view {

namespace {

struct Picture {
  GdkPixbuf* pixbuf = nullptr;
  cairo_surface_t* scaled = nullptr;  // the pixbuf at the last drawn size
  int width = 0;
  int height = 0;
  ~Picture() {
    if (scaled) cairo_surface_destroy(scaled);
    if (pixbuf) g_object_unref(pixbuf);
  }
};

gboolean drawPicture(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* p = static_cast<Picture*>(data);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (width < 1 || height < 1) return FALSE;
  if (!p->scaled || p->width != width || p->height != height) {
    if (p->scaled) cairo_surface_destroy(p->scaled);
    p->scaled = nullptr;
    const bool sameSize = gdk_pixbuf_get_width(p->pixbuf) == width && gdk_pixbuf_get_height(p->pixbuf) == height;
    GdkPixbuf* s = sameSize ? GDK_PIXBUF(g_object_ref(p->pixbuf))
                            : gdk_pixbuf_scale_simple(p->pixbuf, width, height, GDK_INTERP_BILINEAR);
    if (!s) return FALSE;
    // Kept where the window's pixels live (the X server), so later frames only copy it there.
    p->scaled = gdk_window_create_similar_surface(gtk_widget_get_window(w), CAIRO_CONTENT_COLOR, width, height);
    cairo_t* c = cairo_create(p->scaled);
    gdk_cairo_set_source_pixbuf(c, s, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    g_object_unref(s);
    p->width = width;
    p->height = height;
  }
  cairo_set_source_surface(cr, p->scaled, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

}  // namespace

GtkWidget* buildSimpleImage(const ImageElement& element) {
  const std::string& source = element.source;
  if (startsWith(source, "data:") || startsWith(source, "http://") || startsWith(source, "https://"))
    return buildPlaceholder("image", source.substr(0, 80));
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(source.c_str(), &error);
  if (!pixbuf) {
    std::string why = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    return buildPlaceholder("image not shown", why);
  }
  GtkWidget* area = gtk_drawing_area_new();
  auto* picture = new Picture;
  picture->pixbuf = pixbuf;
  g_signal_connect_data(area, "draw", G_CALLBACK(drawPicture), picture,
                        [](gpointer d, GClosure*) { delete static_cast<Picture*>(d); }, GConnectFlags(0));
  return area;
}

}  // namespace lv::campaign_view
