#include "platform/video_frame_view.hpp"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/uncovered_widget.hpp"

namespace lv {

namespace {

// Late by more than this, a frame is not drawn (what GStreamer's own video sinks allow).
constexpr GstClockTime kMaxLateness = 20 * GST_MSECOND;

// What the streaming thread hands over to the widget. The widget pointer is only touched on the
// main loop; it is cleared when the widget goes, so a draw asked for afterwards does nothing.
struct FrameSlot {
  std::mutex lock;
  GstSample* pending = nullptr;  // newest frame not drawn yet
  GstBuffer* painted = nullptr;  // the picture of the frame on screen (held by the view), for identity only
  bool drawAsked = false;
  int width = 0, height = 0;  // of the newest frame, upright
  // How the stream says its pictures are to be turned (its orientation tag), and how the newest
  // frame is: the streaming thread sets the first, each frame takes it along.
  GstVideoOrientationMethod streamTurn = GST_VIDEO_ORIENTATION_IDENTITY;
  GstVideoOrientationMethod pendingTurn = GST_VIDEO_ORIENTATION_IDENTITY;
  bool pendingAlpha = false;  // the newest frame is transparent in parts (BGRA)
  VideoFrameCounts counts;
  GtkWidget* view = nullptr;
};
using SlotRef = std::shared_ptr<FrameSlot>;

bool turnSwapsSides(GstVideoOrientationMethod turn) {
  return turn == GST_VIDEO_ORIENTATION_90R || turn == GST_VIDEO_ORIENTATION_90L ||
         turn == GST_VIDEO_ORIENTATION_UL_LR || turn == GST_VIDEO_ORIENTATION_UR_LL;
}

// Where a stored pixel (x, y) of a width x height frame lands in the upright picture.
cairo_matrix_t uprightMatrix(GstVideoOrientationMethod turn, int width, int height) {
  cairo_matrix_t m;
  const double w = width, h = height;
  switch (turn) {
    case GST_VIDEO_ORIENTATION_90R: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); break;
    case GST_VIDEO_ORIENTATION_180: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case GST_VIDEO_ORIENTATION_90L: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); break;
    case GST_VIDEO_ORIENTATION_HORIZ: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case GST_VIDEO_ORIENTATION_VERT: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case GST_VIDEO_ORIENTATION_UL_LR: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case GST_VIDEO_ORIENTATION_UR_LL: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); break;
    default: cairo_matrix_init_identity(&m); break;
  }
  return m;
}

bool hasAlpha(GstCaps* caps) {
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  return s && g_strcmp0(gst_structure_get_string(s, "format"), "BGRA") == 0;
}

// A BGRA frame (alpha as it is) as a new image surface with its colours times alpha, as cairo
// keeps them.
cairo_surface_t* premultipliedCopy(const GstVideoFrame* frame) {
  const int width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
  cairo_surface_flush(out);
  const auto* in = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
  const int inStride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), outStride = cairo_image_surface_get_stride(out);
  guint8* data = cairo_image_surface_get_data(out);
  for (int y = 0; y < height; ++y) {
    const guint8* from = in + size_t(y) * inStride;
    auto* to = reinterpret_cast<guint32*>(data + size_t(y) * outStride);
    for (int x = 0; x < width; ++x, from += 4) {
      const guint32 a = from[3];
      auto times = [a](guint32 c) {
        const guint32 t = c * a + 0x80;
        return (t + (t >> 8)) >> 8;
      };
      to[x] = a << 24 | times(from[2]) << 16 | times(from[1]) << 8 | times(from[0]);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

}  // namespace lv

// ---------------------------------------------------------------- the widget

G_DECLARE_FINAL_TYPE(LvVideoFrameView, lv_video_frame_view, LV, VIDEO_FRAME_VIEW, GtkDrawingArea)

struct _LvVideoFrameView {
  GtkDrawingArea parent;
  lv::SlotRef* slot;    // shared with the sink's callbacks
  GstSample* shown;     // the frame on screen
  GstVideoOrientationMethod shownTurn;  // how it is turned upright
  bool shownAlpha;      // it is transparent in parts: what lies under the view shows there
  // Its pixels, copied once per frame into memory the X server reads itself (shared memory on
  // X), and drawn from there on every expose. Drawn straight from the decoder's buffer, each
  // draw would stage the frame in cairo's shared-memory pool, two frames of it in turn.
  cairo_surface_t* picture;
  bool pictureStale;    // a newer frame than the picture holds is shown
  int width, height;    // its size: what the widget asks for
  lv::InPlaceDrawing inPlace;  // how the toolkit's paints drew the view
  bool holdPicture;     // the toolkit paints the rest of the frame painted straight: no newer one
};

G_DEFINE_TYPE(LvVideoFrameView, lv_video_frame_view, GTK_TYPE_DRAWING_AREA)

static void lv_video_frame_view_init(LvVideoFrameView* self) {
  self->slot = new lv::SlotRef(std::make_shared<lv::FrameSlot>());
  (*self->slot)->view = GTK_WIDGET(self);
  self->shown = nullptr;
  self->shownTurn = GST_VIDEO_ORIENTATION_IDENTITY;
  self->shownAlpha = false;
  self->picture = nullptr;
  self->pictureStale = false;
  self->holdPicture = false;
  self->width = self->height = 0;
  new (&self->inPlace) lv::InPlaceDrawing();
}

// Waits until the X server has read the picture, so its memory goes back to cairo's pool now
// (the pool is given back once no picture is in it), not at some later draw.
static void dropPicture(LvVideoFrameView* self) {
  if (!self->picture) return;
  cairo_surface_flush(self->picture);
  cairo_surface_destroy(self->picture);
  self->picture = nullptr;
}

static void lv_video_frame_view_finalize(GObject* object) {
  auto* self = LV_VIDEO_FRAME_VIEW(object);
  {
    std::lock_guard<std::mutex> hold((*self->slot)->lock);
    (*self->slot)->view = nullptr;
    if ((*self->slot)->pending) gst_sample_unref((*self->slot)->pending);
    (*self->slot)->pending = nullptr;
  }
  delete self->slot;
  if (self->shown) gst_sample_unref(self->shown);
  dropPicture(self);
  G_OBJECT_CLASS(lv_video_frame_view_parent_class)->finalize(object);
}

// Black until the first frame, as a screen without a picture.
static void paintFrameBlack(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
}

// Copies the frame on screen into the view's picture (made, or made again for a new size), turned
// upright as its stream says. The frame is copied anyway, so the turn costs no pass of its own: a
// whole-pixel turn, which pixman does in tiles about as fast as a plain copy, where a filter in
// the pipeline would turn every frame in memory of its own before this copy. False without a
// frame or when it cannot be read.
static bool copyShownFrame(LvVideoFrameView* self, GtkWidget* widget) {
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!self->shown || !gst_video_info_from_caps(&info, gst_sample_get_caps(self->shown)) ||
      !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(self->shown), GST_MAP_READ))
    return false;
  const int frameWidth = GST_VIDEO_FRAME_WIDTH(&frame), frameHeight = GST_VIDEO_FRAME_HEIGHT(&frame);
  const bool swapped = lv::turnSwapsSides(self->shownTurn);
  const int uprightWidth = swapped ? frameHeight : frameWidth, uprightHeight = swapped ? frameWidth : frameHeight;
  const cairo_format_t format = self->shownAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  if (self->picture && (cairo_image_surface_get_width(self->picture) != uprightWidth ||
                        cairo_image_surface_get_height(self->picture) != uprightHeight ||
                        cairo_image_surface_get_format(self->picture) != format))
    dropPicture(self);
  if (!self->picture) {
    // Made for the screen, not for the view's window: a view first drawn off-screen keeps it.
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
    self->picture = root ? gdk_window_create_similar_image_surface(root, format, uprightWidth, uprightHeight, 1)
                         : cairo_image_surface_create(format, uprightWidth, uprightHeight);
  }
  // BGRx is cairo's RGB24 in memory: the frame is copied as it is. A transparent frame's colours
  // are multiplied by its alpha first.
  cairo_surface_t* source =
      self->shownAlpha
          ? lv::premultipliedCopy(&frame)
          : cairo_image_surface_create_for_data(static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                                CAIRO_FORMAT_RGB24, frameWidth, frameHeight,
                                                GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  cairo_t* c = cairo_create(self->picture);
  const cairo_matrix_t turn = lv::uprightMatrix(self->shownTurn, frameWidth, frameHeight);
  cairo_transform(c, &turn);
  cairo_set_source_surface(c, source, 0, 0);
  // Whole pixels onto whole pixels: nothing to blend.
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_destroy(source);
  gst_video_frame_unmap(&frame);
  return cairo_surface_status(self->picture) == CAIRO_STATUS_SUCCESS;
}

// Takes the newest frame from the sink as the one on screen, counted as painted (and as painted
// straight into the window when it goes there).
static void takeNewestFrame(LvVideoFrameView* self, bool straight) {
  lv::FrameSlot& slot = **self->slot;
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.pending) return;
  if (self->shown) gst_sample_unref(self->shown);
  self->shown = slot.pending;
  self->shownTurn = slot.pendingTurn;
  self->shownAlpha = slot.pendingAlpha;
  slot.pending = nullptr;
  slot.painted = gst_sample_get_buffer(self->shown);
  ++slot.counts.painted;
  if (straight) ++slot.counts.straight;
  self->pictureStale = true;
}

// Paints the frame on screen stretched over the view (cr at the view's origin).
static void paintShownFrame(LvVideoFrameView* self, cairo_t* cr) {
  GtkWidget* widget = GTK_WIDGET(self);
  if (self->pictureStale || !self->picture) {
    self->pictureStale = false;
    if (!copyShownFrame(self, widget)) dropPicture(self);
  }
  if (!self->picture) {
    paintFrameBlack(cr);
    return;
  }
  cairo_surface_t* picture = self->picture;
  const int frameWidth = cairo_image_surface_get_width(picture), frameHeight = cairo_image_surface_get_height(picture);
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  cairo_save(cr);
  const bool stretched = width != frameWidth || height != frameHeight;
  if (stretched) cairo_scale(cr, double(width) / frameWidth, double(height) / frameHeight);
  cairo_set_source_surface(cr, picture, 0, 0);
  // Edges scaled from the picture's own pixels, not faded into what lies under the view.
  if (stretched) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // Shrunk to less than half in a direction (a turned 4K clip on a landscape screen), the default
  // filter weighs every pixel the target covers, some four times the work of sampling between
  // neighbours: the screen then showed a few frames a second.
  if (width * 2 < frameWidth || height * 2 < frameHeight)
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

static gboolean lv_video_frame_view_draw(GtkWidget* widget, cairo_t* cr) {
  auto* self = LV_VIDEO_FRAME_VIEW(widget);
  // A paint that draws the view twice (a second copy of it in a slide) shows one frame in both.
  if (self->inPlace.drawn(widget, cr) && !self->holdPicture) takeNewestFrame(self, false);
  paintShownFrame(self, cr);
  return FALSE;
}

// Paints the newest frame straight into the view's window, outside the toolkit's paint, which
// clears a buffer, draws the frame into it and copies it to the window: three passes over every
// frame in the X server where this is one. Only where that shows what the toolkit's paint would:
// its last paint drew the view in place, and only the part of the view that nothing is drawn
// over now; the toolkit paints the rest (under an overlay, a zone above) with the same frame. A
// fade or a transition leaves the whole frame to the toolkit. False when it has it all.
static bool paintFrameStraight(LvVideoFrameView* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_has_window(widget) || !self->inPlace.lastPaintInPlace() ||
      !gdk_window_is_viewable(window))
    return false;
  {
    // A frame with transparent parts goes over what lies under the view, which only the
    // toolkit's paint draws first.
    lv::FrameSlot& slot = **self->slot;
    std::lock_guard<std::mutex> hold(slot.lock);
    if (slot.pendingAlpha) return false;
  }
  cairo_region_t* uncovered = cairo_region_create();
  cairo_region_t* covered = cairo_region_create();
  const bool straight = lv::shownArea(widget, uncovered, covered) && !cairo_region_is_empty(uncovered);
  if (straight) {
    takeNewestFrame(self, true);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    cairo_t* cr = gdk_cairo_create(window);  // clipped to what of the window is visible
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_cairo_region(cr, uncovered);
    cairo_clip(cr);
    paintShownFrame(self, cr);
    cairo_destroy(cr);
    gdk_display_flush(gdk_window_get_display(window));
    if (!cairo_region_is_empty(covered)) {
      self->holdPicture = true;  // the toolkit's paint of the rest shows this frame too
      gtk_widget_queue_draw_region(widget, covered);
    }
  }
  cairo_region_destroy(uncovered);
  cairo_region_destroy(covered);
  return straight;
}

static void lv_video_frame_view_preferred_width(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = 1;
  *natural = MAX(LV_VIDEO_FRAME_VIEW(widget)->width, 1);
}

static void lv_video_frame_view_preferred_height(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = 1;
  *natural = MAX(LV_VIDEO_FRAME_VIEW(widget)->height, 1);
}

static void lv_video_frame_view_class_init(LvVideoFrameViewClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = lv_video_frame_view_finalize;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->draw = lv_video_frame_view_draw;
  widget->get_preferred_width = lv_video_frame_view_preferred_width;
  widget->get_preferred_height = lv_video_frame_view_preferred_height;
}

// ---------------------------------------------------------------- the sink

namespace lv {

namespace {

// On the main loop: the newest frame is waiting.
gboolean onFrameWaiting(gpointer data) {
  FrameSlot& slot = **static_cast<SlotRef*>(data);
  GtkWidget* view = nullptr;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.drawAsked = false;
    view = slot.view;
    width = slot.width;
    height = slot.height;
  }
  if (!view) return G_SOURCE_REMOVE;
  auto* self = LV_VIDEO_FRAME_VIEW(view);
  self->holdPicture = false;
  if (self->width != width || self->height != height) {
    self->width = width;
    self->height = height;
    gtk_widget_queue_resize(view);
  } else if (paintFrameStraight(self)) {
    return G_SOURCE_REMOVE;
  }
  gtk_widget_queue_draw(view);
  return G_SOURCE_REMOVE;
}

// On the streaming thread: keep the frame as the newest and ask the main loop for a draw once.
void handOver(GstSample* sample, const SlotRef& ref) {
  if (!sample) return;
  int width = 0, height = 0;
  if (GstCaps* caps = gst_sample_get_caps(sample)) {
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  const bool alpha = hasAlpha(gst_sample_get_caps(sample));
  bool ask = false;
  {
    std::lock_guard<std::mutex> hold(ref->lock);
    if (turnSwapsSides(ref->streamTurn)) std::swap(width, height);
    // A frame shown while paused comes again when play starts: it is the same picture, not a new frame.
    GstBuffer* picture = gst_sample_get_buffer(sample);
    const bool again = picture == ref->painted || (ref->pending && picture == gst_sample_get_buffer(ref->pending));
    if (!ref->view || again) {
      gst_sample_unref(sample);
      return;
    }
    if (ref->pending) {
      gst_sample_unref(ref->pending);
      ++ref->counts.superseded;
    }
    ref->pending = sample;
    ref->pendingTurn = ref->streamTurn;
    ref->pendingAlpha = alpha;
    ref->width = width;
    ref->height = height;
    ask = !ref->drawAsked;
    ref->drawAsked = true;
  }
  if (ask)
    g_idle_add_full(G_PRIORITY_DEFAULT, onFrameWaiting, new SlotRef(ref),
                    [](gpointer data) { delete static_cast<SlotRef*>(data); });
}

// On the streaming thread, before the frames the tags come with: an orientation tag says how the
// stream's pictures are turned from here on (phones store portrait clips lying on their side).
GstPadProbeReturn onSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) return GST_PAD_PROBE_OK;
  GstTagList* tags = nullptr;
  gst_event_parse_tag(event, &tags);
  GstVideoOrientationMethod turn = GST_VIDEO_ORIENTATION_IDENTITY;
  if (!tags || !gst_video_orientation_from_tag(tags, &turn)) return GST_PAD_PROBE_OK;
  const SlotRef& ref = *static_cast<SlotRef*>(data);
  std::lock_guard<std::mutex> hold(ref->lock);
  ref->streamTurn = turn;
  return GST_PAD_PROBE_OK;
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  handOver(gst_app_sink_pull_sample(sink), *static_cast<SlotRef*>(data));
  return GST_FLOW_OK;
}

GstFlowReturn onPreroll(GstAppSink* sink, gpointer data) {
  handOver(gst_app_sink_pull_preroll(sink), *static_cast<SlotRef*>(data));
  return GST_FLOW_OK;
}

}  // namespace

GstElement* videoFrameSinkNew(GtkWidget** view) {
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!sink) return nullptr;
  // Opaque frames come as BGRx; a stream with alpha (VP9 in WebM can carry it) as BGRA.
  GstCaps* caps = gst_caps_from_string("video/x-raw, format=(string){ BGRx, BGRA }");
  g_object_set(sink, "caps", caps, "sync", TRUE, "qos", TRUE, "max-lateness", gint64(kMaxLateness),
               "enable-last-sample", FALSE, "max-buffers", 1u, nullptr);
  gst_caps_unref(caps);
  GtkWidget* widget = GTK_WIDGET(g_object_new(lv_video_frame_view_get_type(), nullptr));
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  callbacks.new_preroll = onPreroll;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SlotRef(*LV_VIDEO_FRAME_VIEW(widget)->slot),
                             [](gpointer data) { delete static_cast<SlotRef*>(data); });
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSinkEvent,
                      new SlotRef(*LV_VIDEO_FRAME_VIEW(widget)->slot),
                      [](gpointer data) { delete static_cast<SlotRef*>(data); });
    gst_object_unref(pad);
  }
  *view = widget;
  return sink;
}

VideoFrameCounts videoFrameCounts(GtkWidget* view) {
  if (!view || !G_TYPE_CHECK_INSTANCE_TYPE(view, lv_video_frame_view_get_type())) return {};
  FrameSlot& slot = **LV_VIDEO_FRAME_VIEW(view)->slot;
  std::lock_guard<std::mutex> hold(slot.lock);
  return slot.counts;
}

}  // namespace lv
