#include "platform/uncovered_widget.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace lv {

namespace {

std::mutex& declaredLock() {
  static std::mutex lock;
  return lock;
}

using OnlyChildren = bool (*)(GtkWidget*);

std::map<GType, OnlyChildren>& declaredTypes() {
  static std::map<GType, OnlyChildren> types;
  return types;
}

// Whether the container as it is now draws nothing but its children within their own areas:
// a declared type that says so, or an event box without a window of its own (which draws no
// background), and in both cases without a draw handler of its own.
bool drawsOnlyItsChildren(GtkWidget* container) {
  static const guint drawSignal = g_signal_lookup("draw", GTK_TYPE_WIDGET);
  if (g_signal_has_handler_pending(container, drawSignal, 0, FALSE)) return false;
  const GType type = G_OBJECT_TYPE(container);
  if (type == GTK_TYPE_EVENT_BOX) return !gtk_event_box_get_visible_window(GTK_EVENT_BOX(container));
  OnlyChildren only = nullptr;
  {
    std::lock_guard<std::mutex> hold(declaredLock());
    auto it = declaredTypes().find(type);
    if (it != declaredTypes().end()) only = it->second;
  }
  return only && only(container);
}

// The toolkit's containers that draw their children in place, each once, with nothing over them
// but later children. Subclasses are not among them: they may draw otherwise.
bool plainToolkitContainer(GType type) {
  for (GType plain : {GTK_TYPE_WINDOW, GTK_TYPE_APPLICATION_WINDOW, GTK_TYPE_OVERLAY, GTK_TYPE_EVENT_BOX, GTK_TYPE_BOX,
                      GTK_TYPE_GRID, GTK_TYPE_FIXED})
    if (type == plain) return true;
  return false;
}

bool drawsChildrenInPlace(GtkWidget* container) {
  const GType type = G_OBJECT_TYPE(container);
  // A stack in a transition draws a picture of the page it leaves, over or beside the new one.
  if (type == GTK_TYPE_STACK) return !gtk_stack_get_transition_running(GTK_STACK(container));
  if (type == GTK_TYPE_REVEALER)
    return gtk_revealer_get_reveal_child(GTK_REVEALER(container)) &&
           gtk_revealer_get_child_revealed(GTK_REVEALER(container));
  if (plainToolkitContainer(type)) return true;
  std::lock_guard<std::mutex> hold(declaredLock());
  return declaredTypes().count(type) > 0;
}

// The widget's drawing area (its clip) in the coordinates of `top`, one of its ancestors.
bool clipIn(GtkWidget* widget, GtkWidget* top, GdkRectangle* area) {
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return false;
  GtkAllocation allocation, clip;
  gtk_widget_get_allocation(widget, &allocation);
  gtk_widget_get_clip(widget, &clip);
  *area = {x + clip.x - allocation.x, y + clip.y - allocation.y, clip.width, clip.height};
  return true;
}

void collectChild(GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); }

std::vector<GtkWidget*> childrenOf(GtkWidget* container) {
  std::vector<GtkWidget*> children;
  gtk_container_forall(GTK_CONTAINER(container), collectChild, &children);
  return children;
}

// Adds to `covered` what of `widget` is drawn over `area`: the widget's own area, or for a
// container that draws only its children, what of them is.
void addDrawnOver(GtkWidget* widget, GtkWidget* top, const GdkRectangle& area, cairo_region_t* covered) {
  GdkRectangle drawn;
  if (!gtk_widget_is_drawable(widget) || !clipIn(widget, top, &drawn) || !gdk_rectangle_intersect(&drawn, &area, &drawn))
    return;
  if (!GTK_IS_CONTAINER(widget) || !drawsOnlyItsChildren(widget)) {
    cairo_region_union_rectangle(covered, &drawn);
    return;
  }
  for (GtkWidget* child : childrenOf(widget)) addDrawnOver(child, top, area, covered);
}

// Adds to `covered` what the children of `container` drawn after `child` (in the container's
// drawing order, which is the order it lists its children in) draw over `area`.
void addLaterChildren(GtkWidget* container, GtkWidget* child, GtkWidget* top, const GdkRectangle& area,
                      cairo_region_t* covered) {
  bool after = false;
  for (GtkWidget* other : childrenOf(container)) {
    if (after) addDrawnOver(other, top, area, covered);
    after = after || other == child;
  }
}

// Where the widget's origin is in `painted`, the window a paint draws into.
bool originIn(GtkWidget* widget, GdkWindow* painted, double* x, double* y) {
  int wx = 0, wy = 0;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    wx = allocation.x;
    wy = allocation.y;
  }
  for (; window && window != painted; window = gdk_window_get_parent(window)) {
    int px = 0, py = 0;
    gdk_window_get_position(window, &px, &py);
    wx += px;
    wy += py;
  }
  *x = wx;
  *y = wy;
  return window == painted;
}

// In a draw handler: cr draws into the window's own paint (not a layer, a group or a copy) with
// the widget's origin at its place, unscaled.
bool drawsInPlace(GtkWidget* widget, cairo_t* cr) {
  GdkDrawingContext* context = gdk_cairo_get_drawing_context(cr);
  if (!context || cairo_get_target(cr) != cairo_get_group_target(cr)) return false;
  double x = 0, y = 0;
  if (!originIn(widget, gdk_drawing_context_get_window(context), &x, &y)) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && std::fabs(m.x0 - x) < 0.01 && std::fabs(m.y0 - y) < 0.01;
}

}  // namespace

void declareDrawsChildrenInPlace(GType containerType, bool (*drawsOnlyItsChildren)(GtkWidget* container)) {
  std::lock_guard<std::mutex> hold(declaredLock());
  declaredTypes()[containerType] = drawsOnlyItsChildren;
}

bool InPlaceDrawing::drawn(GtkWidget* widget, cairo_t* cr) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  const std::int64_t frame = clock ? gdk_frame_clock_get_frame_counter(clock) : -1;
  const bool inPlace = frame >= 0 && drawsInPlace(widget, cr);
  // A paint may draw the widget more than once (a second copy of it, a picture taken of it):
  // each of its draws must have gone in place.
  const bool first = frame < 0 || frame != frame_;
  inPlace_ = first ? inPlace : inPlace_ && inPlace;
  frame_ = frame;
  return first;
}

bool shownArea(GtkWidget* widget, cairo_region_t* uncovered, cairo_region_t* covered) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!gtk_widget_is_toplevel(top) || !gtk_widget_is_drawable(widget)) return false;
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return false;
  GdkRectangle area{x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
  cairo_region_t* over = cairo_region_create();  // in the window's coordinates
  bool drawnInPlace = gtk_widget_get_opacity(top) >= 1.0;
  for (GtkWidget *child = widget, *parent = gtk_widget_get_parent(widget); drawnInPlace && parent;
       child = parent, parent = gtk_widget_get_parent(parent)) {
    GdkRectangle clip;
    drawnInPlace = gtk_widget_get_opacity(child) >= 1.0 && drawsChildrenInPlace(parent) && clipIn(parent, top, &clip);
    if (!drawnInPlace) break;
    if (!gdk_rectangle_intersect(&area, &clip, &area)) area = {x, y, 0, 0};
    addLaterChildren(parent, child, top, area, over);
  }
  if (drawnInPlace) {
    cairo_region_t* seen = cairo_region_create_rectangle(&area);
    cairo_region_intersect(over, seen);
    cairo_region_subtract(seen, over);
    cairo_region_translate(seen, -x, -y);
    cairo_region_translate(over, -x, -y);
    cairo_region_union(uncovered, seen);
    cairo_region_union(covered, over);
    cairo_region_destroy(seen);
  }
  cairo_region_destroy(over);
  return drawnInPlace;
}

}  // namespace lv
