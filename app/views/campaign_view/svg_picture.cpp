#include "views/campaign_view/svg_picture.hpp"

#include <gtk/gtk.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

#include "platform/content_shown.hpp"

namespace lv::campaign_view {

namespace {

constexpr const char* kSvgStateKey = "lv-svg-picture";

struct SvgState {
  RsvgHandle* handle = nullptr;
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
  bool failed = false;  // rendering failed at this size
  ~SvgState() {
    if (surface) cairo_surface_destroy(surface);
    if (handle) g_object_unref(handle);
  }
};

SvgState* svgStateOf(GtkWidget* w) { return static_cast<SvgState*>(g_object_get_data(G_OBJECT(w), kSvgStateKey)); }

// The document's own aspect: its size in pixels, else its view box; false when it has neither.
bool intrinsicSize(RsvgHandle* handle, double* width, double* height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height) && *width > 0 && *height > 0) return true;
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewBox;
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
    *width = viewBox.width;
    *height = viewBox.height;
    return true;
  }
  return false;
}

void render(GtkWidget* w, SvgState* s, int width, int height) {
  if (s->surface) cairo_surface_destroy(s->surface);
  s->surface = nullptr;
  s->width = width;
  s->height = height;
  s->failed = false;
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  double iw = 0, ih = 0;
  if (intrinsicSize(s->handle, &iw, &ih)) {
    const double scale = std::min(width / iw, height / ih);
    viewport.width = iw * scale;
    viewport.height = ih * scale;
    viewport.x = (width - viewport.width) / 2;
    viewport.y = (height - viewport.height) / 2;
  }
  GdkWindow* window = gtk_widget_get_window(w);
  s->surface = window ? gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s->surface);
  GError* error = nullptr;
  if (!rsvg_handle_render_document(s->handle, cr, &viewport, &error)) {
    if (error) g_error_free(error);
    s->failed = true;
  }
  cairo_destroy(cr);
}

gboolean drawSvg(GtkWidget* w, cairo_t* cr, gpointer) {
  SvgState* s = svgStateOf(w);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (!s || width < 1 || height < 1) return FALSE;
  if (!s->surface || s->width != width || s->height != height) render(w, s, width, height);
  const bool drawn = s->surface && !s->failed;
  if (drawn) {
    cairo_set_source_surface(cr, s->surface, 0, 0);
    cairo_paint(cr);
  }
  tellContentShown(w, drawn);
  return FALSE;
}

}  // namespace

RsvgHandle* parseSvgDocument(const std::string& svg, std::string* error) {
  GError* e = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &e);
  if (!handle && error) *error = e ? e->message : "the SVG cannot be parsed";
  if (e) g_error_free(e);
  return handle;
}

GtkWidget* svgPictureNew(RsvgHandle* document) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* state = new SvgState;
  state->handle = document;
  g_object_set_data_full(G_OBJECT(area), kSvgStateKey, state, [](gpointer d) { delete static_cast<SvgState*>(d); });
  g_signal_connect(area, "draw", G_CALLBACK(drawSvg), nullptr);
  // Nothing is shown until the artwork is drawn.
  tellContentShown(area, false);
  return area;
}

bool svgPictureRendered(GtkWidget* view) {
  SvgState* s = svgStateOf(view);
  return s && s->surface && s->width == gtk_widget_get_allocated_width(view) &&
         s->height == gtk_widget_get_allocated_height(view);
}

}  // namespace lv::campaign_view
