#include "views/campaign_view/picture_view.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace lv::campaign_view {

namespace {

constexpr const char* kStateKey = "lv-picture-view";

enum class Content { none, file, bytes, broken };

struct PictureState {
  Content content = Content::none;
  std::string path;
  std::string bytes;
  PictureOptions options;
  bool failed = false;
  bool reported = false;
  cairo_surface_t* surface = nullptr;  // the decoded picture at decodedWidth x decodedHeight
  int areaWidth = 0;                   // the area it was decoded for
  int areaHeight = 0;
  int decodedWidth = 0;
  int decodedHeight = 0;
  ~PictureState() { dropSurface(); }
  void dropSurface() {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
  }
};

PictureState* stateOf(GtkWidget* view) { return static_cast<PictureState*>(g_object_get_data(G_OBJECT(view), kStateKey)); }

// The size of a width x height picture inside an area, per the fit.
void targetSize(PictureFit fit, int width, int height, int areaWidth, int areaHeight, int* outW, int* outH) {
  if (fit == PictureFit::fill || width < 1 || height < 1) {
    *outW = areaWidth;
    *outH = areaHeight;
    return;
  }
  const double across = double(areaWidth) / width, down = double(areaHeight) / height;
  const double scale = fit == PictureFit::cover ? std::max(across, down) : std::min(across, down);
  *outW = std::max(1, int(std::lround(width * scale)));
  *outH = std::max(1, int(std::lround(height * scale)));
}

struct SizeRequest {
  PictureFit fit;
  int areaWidth, areaHeight;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* r = static_cast<SizeRequest*>(data);
  int w = 0, h = 0;
  targetSize(r->fit, width, height, r->areaWidth, r->areaHeight, &w, &h);
  gdk_pixbuf_loader_set_size(loader, w, h);
}

GdkPixbuf* decodeBytes(const std::string& bytes, SizeRequest request, GError** error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &request);
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error);
  ok = gdk_pixbuf_loader_close(loader, ok ? error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  if (!pixbuf && error && !*error) g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no picture");
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* decodeFile(const std::string& path, SizeRequest request, GError** error) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
    // Unknown to the loaders or unreadable: let the decoder say why.
    return gdk_pixbuf_new_from_file(path.c_str(), error);
  }
  int w = 0, h = 0;
  targetSize(request.fit, width, height, request.areaWidth, request.areaHeight, &w, &h);
  return gdk_pixbuf_new_from_file_at_scale(path.c_str(), w, h, FALSE, error);
}

void fail(PictureState* s, const std::string& message) {
  s->failed = true;
  s->dropSurface();
  if (!s->reported && s->options.onDecodeError) {
    s->reported = true;
    auto report = s->options.onDecodeError;
    report(message);
  }
}

// Decodes the picture for the widget's current size (once per size).
void decodeForSize(GtkWidget* w, PictureState* s, int width, int height) {
  SizeRequest request{s->options.fit, width, height};
  GError* error = nullptr;
  GdkPixbuf* pixbuf = s->content == Content::file ? decodeFile(s->path, request, &error)
                                                  : decodeBytes(s->bytes, request, &error);
  if (!pixbuf) {
    std::string message = error ? error->message : "the picture cannot be decoded";
    if (error) g_error_free(error);
    fail(s, message);
    return;
  }
  s->dropSurface();
  const int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
  GdkWindow* window = gtk_widget_get_window(w);
  cairo_content_t content = gdk_pixbuf_get_has_alpha(pixbuf) ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
  s->surface = window ? gdk_window_create_similar_surface(window, content, pw, ph)
                      : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cairo_t* c = cairo_create(s->surface);
  gdk_cairo_set_source_pixbuf(c, pixbuf, 0, 0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  g_object_unref(pixbuf);
  s->areaWidth = width;
  s->areaHeight = height;
  s->decodedWidth = pw;
  s->decodedHeight = ph;
}

gboolean drawPicture(GtkWidget* w, cairo_t* cr, gpointer) {
  PictureState* s = stateOf(w);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (!s || width < 1 || height < 1) return FALSE;
  if (s->content == Content::broken || s->failed) {
    drawBrokenImageMark(cr, width, height, s->options.mark);
    return FALSE;
  }
  if (s->content == Content::none) return FALSE;
  if (!s->surface || s->areaWidth != width || s->areaHeight != height) decodeForSize(w, s, width, height);
  if (s->failed) {
    drawBrokenImageMark(cr, width, height, s->options.mark);
    return FALSE;
  }
  if (!s->surface) return FALSE;
  cairo_save(cr);
  const double x = (width - s->decodedWidth) / 2.0, y = (height - s->decodedHeight) / 2.0;
  if (s->decodedWidth == width && s->decodedHeight == height) {
    cairo_set_source_surface(cr, s->surface, 0, 0);
  } else {
    cairo_translate(cr, std::round(x), std::round(y));
    cairo_set_source_surface(cr, s->surface, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

GtkWidget* pictureView(PictureState* state) {
  GtkWidget* area = gtk_drawing_area_new();
  g_object_set_data_full(G_OBJECT(area), kStateKey, state, [](gpointer d) { delete static_cast<PictureState*>(d); });
  g_signal_connect(area, "draw", G_CALLBACK(drawPicture), nullptr);
  return area;
}

}  // namespace

GtkWidget* pictureViewForFile(const std::string& path, PictureOptions options) {
  auto* s = new PictureState;
  s->content = Content::file;
  s->path = path;
  s->options = std::move(options);
  return pictureView(s);
}

GtkWidget* pictureViewForBytes(std::string bytes, PictureOptions options) {
  auto* s = new PictureState;
  s->content = Content::bytes;
  s->bytes = std::move(bytes);
  s->options = std::move(options);
  return pictureView(s);
}

GtkWidget* pictureViewEmpty(PictureOptions options) {
  auto* s = new PictureState;
  s->options = std::move(options);
  return pictureView(s);
}

void pictureViewSetBytes(GtkWidget* view, std::string bytes) {
  PictureState* s = stateOf(view);
  if (!s) return;
  // The old picture stays on screen until the new one is decoded at the next frame.
  s->content = Content::bytes;
  s->bytes = std::move(bytes);
  s->failed = false;
  s->areaWidth = s->areaHeight = 0;
  gtk_widget_queue_draw(view);
}

void pictureViewSetBroken(GtkWidget* view) {
  PictureState* s = stateOf(view);
  if (!s) return;
  s->content = Content::broken;
  s->dropSurface();
  gtk_widget_queue_draw(view);
}

bool pictureViewDecoded(GtkWidget* view) {
  PictureState* s = stateOf(view);
  return s && s->surface && s->areaWidth == gtk_widget_get_allocated_width(view) &&
         s->areaHeight == gtk_widget_get_allocated_height(view);
}

void pictureViewDecodedSize(GtkWidget* view, int* width, int* height) {
  PictureState* s = stateOf(view);
  *width = s ? s->decodedWidth : 0;
  *height = s ? s->decodedHeight : 0;
}

}  // namespace lv::campaign_view
