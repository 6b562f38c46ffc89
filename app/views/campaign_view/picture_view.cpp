#include "views/campaign_view/picture_view.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/content_shown.hpp"
#include "utils/startup_stages.hpp"
#include "views/campaign_view/picture_animation.hpp"
#include "views/campaign_view/picture_decoding.hpp"
#include "views/campaign_view/picture_preparation.hpp"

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
  double opacity = 1.0;
  std::unique_ptr<PictureAnimation> animation;  // for a picture of several frames
  bool animationLooked = false;
  guint frameTimer = 0;  // until the animation's next frame is due
  bool frameDue = false;  // the animation moved on since its frame was last decoded
  ~PictureState() {
    if (frameTimer) g_source_remove(frameTimer);
    dropSurface();
  }
  void dropSurface() {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
  }
};

PictureState* stateOf(GtkWidget* view) { return static_cast<PictureState*>(g_object_get_data(G_OBJECT(view), kStateKey)); }

void fail(PictureState* s, const std::string& message) {
  s->failed = true;
  s->dropSurface();
  if (!s->reported && s->options.onDecodeError) {
    s->reported = true;
    auto report = s->options.onDecodeError;
    report(message);
  }
}

// A picture of several frames plays them; one of a single frame is decoded as a still picture.
void lookForAnimation(PictureState* s) {
  if (s->animationLooked) return;
  s->animationLooked = true;
  if (s->content == Content::file && fileMayAnimate(s->path))
    s->animation = PictureAnimation::ofFile(s->path);
  else if (s->content == Content::bytes && mayAnimate(s->bytes.substr(0, kAnimationHeadBytes)))
    s->animation = PictureAnimation::ofBytes(s->bytes);
}

gboolean onFrameDue(gpointer view) {
  auto* w = static_cast<GtkWidget*>(view);
  PictureState* s = static_cast<PictureState*>(g_object_get_data(G_OBJECT(w), kStateKey));
  s->frameTimer = 0;
  if (!s->animation) return G_SOURCE_REMOVE;
  s->animation->advance();
  s->frameDue = true;  // the next draw shows the frame due then
  gtk_widget_queue_draw(w);
  return G_SOURCE_REMOVE;
}

// Wakes the view when the animation's next frame is due (never for its last frame for good).
void scheduleNextFrame(GtkWidget* w, PictureState* s) {
  if (!s->animation || s->frameTimer) return;
  const int delay = s->animation->delayMs();
  if (delay < 0) return;
  constexpr int kShortestFrameMs = 20;  // as browsers play frames that ask for less
  s->frameTimer = g_timeout_add(std::max(delay, kShortestFrameMs), onFrameDue, w);
}

// Decodes the picture for the widget's current size (once per size and frame).
void decodeForSize(GtkWidget* w, PictureState* s, int width, int height) {
  const double startMs = contentStagesRunning() ? contentStageClockMs() : 0;
  GError* error = nullptr;
  const PictureFit fit = s->options.fit;
  cairo_surface_t* image = s->animation ? s->animation->currentFrame(fit, width, height, &error)
                           : s->content == Content::file ? decodePictureFile(s->path, fit, width, height, &error)
                                                         : decodePictureBytes(s->bytes, fit, width, height, &error);
  if (!image) {
    std::string message = error ? error->message : "the picture cannot be decoded";
    if (error) g_error_free(error);
    fail(s, message);
    return;
  }
  s->dropSurface();
  const int pw = cairo_image_surface_get_width(image), ph = cairo_image_surface_get_height(image);
  s->surface = screenCopyOf(image, gtk_widget_get_window(w));
  cairo_surface_destroy(image);
  s->areaWidth = width;
  s->areaHeight = height;
  s->decodedWidth = pw;
  s->decodedHeight = ph;
  s->frameDue = false;
  scheduleNextFrame(w, s);
  if (startMs > 0) {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", contentStageClockMs() - startMs);
    markContentStage("picture decoded at " + std::to_string(pw) + "x" + std::to_string(ph) + " in " + took + " ms");
  }
}

// The picture decoded ahead of its turn for this size, when there is one.
bool takePrepared(PictureState* s, int width, int height) {
  const double startMs = contentStagesRunning() ? contentStageClockMs() : 0;
  std::optional<PreparedPicture> p = takePreparedPicture(s->path, s->options.fit, width, height);
  if (!p) return false;
  s->dropSurface();
  s->surface = p->surface;
  s->areaWidth = width;
  s->areaHeight = height;
  s->decodedWidth = p->width;
  s->decodedHeight = p->height;
  if (startMs > 0) {
    // The time a decode under way still needed.
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", contentStageClockMs() - startMs);
    markContentStage("prepared picture taken at " + std::to_string(p->width) + "x" + std::to_string(p->height) +
                     " in " + took + " ms");
  }
  return true;
}

// The mark at the element's opacity (it is drawn in several strokes).
void drawPictureMark(cairo_t* cr, PictureState* s, int width, int height) {
  if (s->opacity >= 1.0) {
    drawBrokenImageMark(cr, width, height, s->options.mark);
    return;
  }
  cairo_push_group(cr);
  drawBrokenImageMark(cr, width, height, s->options.mark);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, s->opacity);
}

gboolean drawPicture(GtkWidget* w, cairo_t* cr, gpointer) {
  PictureState* s = stateOf(w);
  const int width = gtk_widget_get_allocated_width(w);
  const int height = gtk_widget_get_allocated_height(w);
  if (!s || width < 1 || height < 1) return FALSE;
  if (s->content == Content::broken || s->failed) {
    drawPictureMark(cr, s, width, height);
    tellContentShown(w, false);
    return FALSE;
  }
  if (s->content == Content::none) return FALSE;
  if (!s->surface || s->frameDue || s->areaWidth != width || s->areaHeight != height) {
    lookForAnimation(s);
    if (s->content != Content::file || s->animation || !takePrepared(s, width, height))
      decodeForSize(w, s, width, height);
  }
  if (s->failed) {
    drawPictureMark(cr, s, width, height);
    tellContentShown(w, false);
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
  if (s->opacity >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, s->opacity);
  cairo_restore(cr);
  tellContentShown(w, true);
  return FALSE;
}

GtkWidget* pictureView(PictureState* state) {
  GtkWidget* area = gtk_drawing_area_new();
  g_object_set_data_full(G_OBJECT(area), kStateKey, state, [](gpointer d) { delete static_cast<PictureState*>(d); });
  g_signal_connect(area, "draw", G_CALLBACK(drawPicture), nullptr);
  // Nothing is shown until a picture is drawn.
  tellContentShown(area, false);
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
  s->animation.reset();
  s->animationLooked = false;
  if (s->frameTimer) g_source_remove(s->frameTimer);
  s->frameTimer = 0;
  gtk_widget_queue_draw(view);
}

void pictureViewSetBroken(GtkWidget* view) {
  PictureState* s = stateOf(view);
  if (!s) return;
  s->content = Content::broken;
  s->dropSurface();
  tellContentShown(view, false);
  gtk_widget_queue_draw(view);
}

bool pictureViewSetOpacity(GtkWidget* view, double opacity) {
  PictureState* s = stateOf(view);
  if (!s) return false;
  if (s->opacity != opacity) {
    s->opacity = opacity;
    gtk_widget_queue_draw(view);
  }
  return true;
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
