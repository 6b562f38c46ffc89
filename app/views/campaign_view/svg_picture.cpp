#include "views/campaign_view/svg_picture.hpp"

#include <gtk/gtk.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/worker_then.hpp"
#include "platform/content_shown.hpp"

namespace lv::campaign_view {

namespace {

constexpr const char* kSvgStateKey = "lv-svg-picture";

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

struct SvgState {
  RsvgHandle* handle = nullptr;  // none until parsed; read on the main loop only while no rendering runs
  bool hasAspect = false;
  double aspectWidth = 0;
  double aspectHeight = 0;
  cairo_surface_t* surface = nullptr;  // the last rendering that succeeded
  int surfaceWidth = 0;
  int surfaceHeight = 0;
  int width = 0;  // the size of the last rendering that ended, whether it succeeded or not
  int height = 0;
  bool failed = false;  // that rendering failed
  bool rendering = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~SvgState() {
    *alive = false;
    if (surface) cairo_surface_destroy(surface);
    if (handle) g_object_unref(handle);
  }
};

SvgState* svgStateOf(GtkWidget* w) { return static_cast<SvgState*>(g_object_get_data(G_OBJECT(w), kSvgStateKey)); }

RsvgRectangle fittedViewport(const SvgState& s, int width, int height) {
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  if (!s.hasAspect) return viewport;
  const double scale = std::min(width / s.aspectWidth, height / s.aspectHeight);
  viewport.width = s.aspectWidth * scale;
  viewport.height = s.aspectHeight * scale;
  viewport.x = (width - viewport.width) / 2;
  viewport.y = (height - viewport.height) / 2;
  return viewport;
}

// The worker's picture copied where the window's pixels live, so every later frame only copies it.
cairo_surface_t* onWindowSide(GtkWidget* w, cairo_surface_t* image, int width, int height) {
  GdkWindow* window = gtk_widget_get_window(w);
  if (!window) return image;
  cairo_surface_t* copy = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  return copy;
}

struct Rendering {
  RsvgHandle* handle = nullptr;  // a reference of its own
  RsvgRectangle viewport{};
  int width = 0;
  int height = 0;
  cairo_surface_t* image = nullptr;
  bool failed = false;
};

// Large artwork takes librsvg a tenth of a second and more: it is drawn on a worker thread, which
// has the document to itself meanwhile, and the element shows it from the next frame on.
void render(GtkWidget* w, SvgState* s, int width, int height) {
  s->rendering = true;
  auto job = std::make_shared<Rendering>();
  job->handle = RSVG_HANDLE(g_object_ref(s->handle));
  job->viewport = fittedViewport(*s, width, height);
  job->width = width;
  job->height = height;
  std::weak_ptr<bool> alive = s->alive;
  runOnWorkerThen(
      [job] {
        job->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, job->width, job->height);
        cairo_t* cr = cairo_create(job->image);
        GError* error = nullptr;
        if (!rsvg_handle_render_document(job->handle, cr, &job->viewport, &error)) {
          if (error) g_error_free(error);
          job->failed = true;
        }
        cairo_destroy(cr);
      },
      [w, s, alive, job] {
        g_object_unref(job->handle);
        if (alive.expired()) {
          cairo_surface_destroy(job->image);
          return;
        }
        s->rendering = false;
        s->width = job->width;
        s->height = job->height;
        s->failed = job->failed;
        if (job->failed) {
          cairo_surface_destroy(job->image);
        } else {
          if (s->surface) cairo_surface_destroy(s->surface);
          s->surface = onWindowSide(w, job->image, job->width, job->height);
          s->surfaceWidth = job->width;
          s->surfaceHeight = job->height;
        }
        gtk_widget_queue_draw(w);
      });
}

gboolean drawSvg(GtkWidget* w, cairo_t* cr, gpointer) {
  SvgState* s = svgStateOf(w);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (!s || width < 1 || height < 1) return FALSE;
  if (s->handle && !s->rendering && (s->width != width || s->height != height)) render(w, s, width, height);
  // Until the rendering at a new size is ready, the one before it is stretched over the area.
  const bool drawn = s->surface && !(s->failed && s->width == width && s->height == height);
  if (drawn) {
    cairo_save(cr);
    if (s->surfaceWidth != width || s->surfaceHeight != height)
      cairo_scale(cr, double(width) / s->surfaceWidth, double(height) / s->surfaceHeight);
    cairo_set_source_surface(cr, s->surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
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

GtkWidget* svgPictureFromText(std::string svg, std::function<GtkWidget*(const std::string& error)> failed) {
  GtkWidget* frame = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frame), FALSE);
  GtkWidget* area = gtk_drawing_area_new();
  auto* state = new SvgState;
  g_object_set_data_full(G_OBJECT(area), kSvgStateKey, state, [](gpointer d) { delete static_cast<SvgState*>(d); });
  g_signal_connect(area, "draw", G_CALLBACK(drawSvg), nullptr);
  // Nothing is shown until the artwork is drawn.
  tellContentShown(area, false);
  gtk_container_add(GTK_CONTAINER(frame), area);
  gtk_widget_show(area);

  // Parsing hundreds of kilobytes takes librsvg tens of milliseconds: a worker does it, and the
  // document is the element's from then on.
  struct Parsing {
    std::string svg;
    RsvgHandle* handle = nullptr;
    bool hasAspect = false;
    double aspectWidth = 0;
    double aspectHeight = 0;
    std::string error;
  };
  auto job = std::make_shared<Parsing>();
  job->svg = std::move(svg);
  std::weak_ptr<bool> alive = state->alive;
  runOnWorkerThen(
      [job] {
        job->handle = parseSvgDocument(job->svg, &job->error);
        if (job->handle) job->hasAspect = intrinsicSize(job->handle, &job->aspectWidth, &job->aspectHeight);
      },
      [frame, area, state, alive, job, failed = std::move(failed)] {
        if (alive.expired()) {
          if (job->handle) g_object_unref(job->handle);
          return;
        }
        if (!job->handle) {
          GtkWidget* instead = failed ? failed(job->error) : nullptr;
          if (instead) {
            gtk_container_remove(GTK_CONTAINER(frame), area);
            gtk_container_add(GTK_CONTAINER(frame), instead);
            gtk_widget_show_all(instead);
          }
          return;
        }
        state->handle = job->handle;
        state->hasAspect = job->hasAspect;
        state->aspectWidth = job->aspectWidth;
        state->aspectHeight = job->aspectHeight;
        gtk_widget_queue_draw(area);
      });
  return frame;
}

bool svgPictureRendered(GtkWidget* view) {
  GtkWidget* area = GTK_IS_BIN(view) ? gtk_bin_get_child(GTK_BIN(view)) : nullptr;
  SvgState* s = area ? svgStateOf(area) : nullptr;
  return s && s->surface && s->surfaceWidth == gtk_widget_get_allocated_width(area) &&
         s->surfaceHeight == gtk_widget_get_allocated_height(area);
}

}  // namespace lv::campaign_view
