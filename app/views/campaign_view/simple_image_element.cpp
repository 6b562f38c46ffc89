// The image element until the full one is installed: a local image file decoded once and
// drawn stretched over the element's area; other sources show a placeholder. The picture is
// copied to where the window's pixels live (the X server) when the element is realized, so
// frames only copy or scale it there.
#include <gtk/gtk.h>

#include "core/text.hpp"
#include "views/campaign_view/media_elements.hpp"

namespace lv::campaign_view {

namespace {

struct Picture {
  GdkPixbuf* pixbuf = nullptr;
  cairo_surface_t* native = nullptr;  // the picture at its own size
  cairo_surface_t* scaled = nullptr;  // the picture at the last drawn size
  int width = 0;
  int height = 0;
  void dropSurfaces() {
    if (native) cairo_surface_destroy(native);
    if (scaled) cairo_surface_destroy(scaled);
    native = scaled = nullptr;
  }
  ~Picture() {
    dropSurfaces();
    if (pixbuf) g_object_unref(pixbuf);
  }
};

void upload(GtkWidget* w, Picture* p) {
  if (p->native || !gtk_widget_get_window(w)) return;
  const int pw = gdk_pixbuf_get_width(p->pixbuf), ph = gdk_pixbuf_get_height(p->pixbuf);
  p->native = gdk_window_create_similar_surface(gtk_widget_get_window(w), CAIRO_CONTENT_COLOR, pw, ph);
  cairo_t* c = cairo_create(p->native);
  gdk_cairo_set_source_pixbuf(c, p->pixbuf, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
}

void onRealize(GtkWidget* w, gpointer data) { upload(w, static_cast<Picture*>(data)); }
void onUnrealize(GtkWidget*, gpointer data) { static_cast<Picture*>(data)->dropSurfaces(); }

gboolean drawPicture(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* p = static_cast<Picture*>(data);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (width < 1 || height < 1) return FALSE;
  upload(w, p);
  if (!p->native) return FALSE;
  const int pw = gdk_pixbuf_get_width(p->pixbuf), ph = gdk_pixbuf_get_height(p->pixbuf);
  if (pw == width && ph == height) {
    cairo_set_source_surface(cr, p->native, 0, 0);
    cairo_paint(cr);
    return FALSE;
  }
  if (!p->scaled || p->width != width || p->height != height) {
    if (p->scaled) cairo_surface_destroy(p->scaled);
    p->scaled = cairo_surface_create_similar(p->native, CAIRO_CONTENT_COLOR, width, height);
    cairo_t* c = cairo_create(p->scaled);
    cairo_scale(c, static_cast<double>(width) / pw, static_cast<double>(height) / ph);
    cairo_set_source_surface(c, p->native, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_destroy(c);
    p->width = width;
    p->height = height;
  }
  cairo_set_source_surface(cr, p->scaled, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

void freePicture(gpointer d, GClosure*) { delete static_cast<Picture*>(d); }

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
  g_signal_connect_data(area, "draw", G_CALLBACK(drawPicture), picture, freePicture, GConnectFlags(0));
  g_signal_connect_after(area, "realize", G_CALLBACK(onRealize), picture);
  g_signal_connect(area, "unrealize", G_CALLBACK(onUnrealize), picture);
  return area;
}

}  // namespace lv::campaign_view
