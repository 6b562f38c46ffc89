#include "views/campaign_view/placement_box.hpp"

#include <cmath>
#include <vector>

#include "platform/uncovered_widget.hpp"

namespace lv::campaign_view {

namespace {

struct Child {
  GtkWidget* widget;
  Placement placement;
};

struct BoxData {
  bool ownWindow = false;
  double baseWidth = 0;
  double baseHeight = 0;
  std::vector<Child> children;
  void (*onResize)(int, int, gpointer) = nullptr;
  gpointer onResizeData = nullptr;
  int lastWidth = -1;
  int lastHeight = -1;
  double opacity = 1.0;
  bool fades = false;  // the opacity was set: the box keeps a layer
  cairo_surface_t* layer = nullptr;  // own-window boxes: the children drawn for a fade
  int layerWidth = 0;
  int layerHeight = 0;
  guint layerIdle = 0;
  void dropLayer() {
    if (layer) cairo_surface_destroy(layer);
    layer = nullptr;
    if (layerIdle) g_source_remove(layerIdle);
    layerIdle = 0;
  }
  ~BoxData() { dropLayer(); }
};

}  // namespace

extern "C" {
struct LvPlacementBox {
  GtkContainer parent;
  BoxData* d;
};
struct LvPlacementBoxClass {
  GtkContainerClass parent_class;
};
}

G_DEFINE_TYPE(LvPlacementBox, lv_placement_box, GTK_TYPE_CONTAINER)

namespace {

BoxData* dataOf(GtkWidget* w) { return reinterpret_cast<LvPlacementBox*>(w)->d; }

Child* findChild(BoxData* d, GtkWidget* child) {
  for (auto& c : d->children)
    if (c.widget == child) return &c;
  return nullptr;
}

void finalize(GObject* object) {
  delete reinterpret_cast<LvPlacementBox*>(object)->d;
  G_OBJECT_CLASS(lv_placement_box_parent_class)->finalize(object);
}

void realize(GtkWidget* w) {
  BoxData* d = dataOf(w);
  if (!d->ownWindow) {
    GTK_WIDGET_CLASS(lv_placement_box_parent_class)->realize(w);
    return;
  }
  gtk_widget_set_realized(w, TRUE);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  GdkWindowAttr attr{};
  attr.window_type = GDK_WINDOW_CHILD;
  attr.x = a.x;
  attr.y = a.y;
  attr.width = a.width;
  attr.height = a.height;
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.visual = gtk_widget_get_visual(w);
  attr.event_mask = gtk_widget_get_events(w) | GDK_EXPOSURE_MASK;
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(w), &attr, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_set_window(w, window);
  gtk_widget_register_window(w, window);
}

void unrealize(GtkWidget* w) {
  dataOf(w)->dropLayer();
  GTK_WIDGET_CLASS(lv_placement_box_parent_class)->unrealize(w);
}

void clearSurface(cairo_surface_t* surface) {
  cairo_t* c = cairo_create(surface);
  cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
  cairo_paint(c);
  cairo_destroy(c);
}

// The layer for the box's current size, made (and cleared, so the X server has its memory in
// place) when it is missing.
cairo_surface_t* layerFor(GtkWidget* w) {
  BoxData* d = dataOf(w);
  GdkWindow* window = gtk_widget_get_window(w);
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  if (!d->ownWindow || !window || width < 1 || height < 1) return nullptr;
  if (d->layer && d->layerWidth == width && d->layerHeight == height) return d->layer;
  if (d->layer) cairo_surface_destroy(d->layer);
  d->layer = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height);
  d->layerWidth = width;
  d->layerHeight = height;
  clearSurface(d->layer);
  return d->layer;
}

// A fade's frame needs the window's paint buffer beside the layer. A picture of the layer's
// size made, cleared and dropped now has the X server take that memory ahead (it keeps freed
// memory for the next picture); else the fade's first frame waits while the server maps it
// (measured: 150-350 ms under Xvfb).
void reserveServerMemory(cairo_surface_t* layer, int width, int height) {
  cairo_surface_t* spare = cairo_surface_create_similar(layer, CAIRO_CONTENT_COLOR_ALPHA, width, height);
  clearSurface(spare);
  cairo_surface_destroy(spare);
}

// After a frame has been drawn, so the layer does not add to that frame.
void makeLayerSoon(GtkWidget* w) {
  BoxData* d = dataOf(w);
  if (!d->ownWindow || d->layerIdle) return;
  d->layerIdle = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        auto* box = static_cast<GtkWidget*>(p);
        BoxData* d = dataOf(box);
        d->layerIdle = 0;
        if (cairo_surface_t* layer = layerFor(box)) reserveServerMemory(layer, d->layerWidth, d->layerHeight);
        return G_SOURCE_REMOVE;
      },
      w, nullptr);
}

void preferredSize(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}


void sizeAllocate(GtkWidget* w, GtkAllocation* a) {
  BoxData* d = dataOf(w);
  gtk_widget_set_allocation(w, a);
  int ox = a->x, oy = a->y;
  if (d->ownWindow) {
    if (gtk_widget_get_realized(w)) gdk_window_move_resize(gtk_widget_get_window(w), a->x, a->y, a->width, a->height);
    ox = 0;
    oy = 0;
  }
  for (auto& c : d->children) {
    if (!gtk_widget_get_visible(c.widget)) continue;
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(c.widget, &minimum, nullptr);
    GtkAllocation ca = placementBoxChildArea(c.placement, a->width, a->height, d->baseWidth, d->baseHeight);
    ca.x += ox;
    ca.y += oy;
    gtk_widget_size_allocate(c.widget, &ca);
  }
  gtk_widget_set_clip(w, a);
  if (d->onResize && (a->width != d->lastWidth || a->height != d->lastHeight)) {
    d->lastWidth = a->width;
    d->lastHeight = a->height;
    d->onResize(a->width, a->height, d->onResizeData);
  }
}

void drawChildren(GtkWidget* w, cairo_t* cr) {
  BoxData* d = dataOf(w);
  GtkContainer* container = GTK_CONTAINER(w);
  GtkAllocation box;
  gtk_widget_get_allocation(w, &box);
  for (auto& c : d->children) {
    gtk_container_propagate_draw(container, c.widget, cr);
    if (!c.placement.copy || !gtk_widget_is_drawable(c.widget)) continue;
    // The second drawing: the child rendered again, shifted by a fraction of its size.
    GtkAllocation a;
    gtk_widget_get_allocation(c.widget, &a);
    double x = c.placement.copy->first * a.width, y = c.placement.copy->second * a.height;
    if (!d->ownWindow) {
      x += a.x - box.x;
      y += a.y - box.y;
    } else {
      x += a.x;
      y += a.y;
    }
    cairo_save(cr);
    cairo_translate(cr, x, y);
    gtk_widget_draw(c.widget, cr);
    cairo_restore(cr);
  }
}

gboolean draw(GtkWidget* w, cairo_t* cr) {
  BoxData* d = dataOf(w);
  const bool layerReady = d->layer && d->layerWidth == gtk_widget_get_allocated_width(w) &&
                          d->layerHeight == gtk_widget_get_allocated_height(w);
  if (d->opacity >= 1.0) {
    drawChildren(w, cr);
    if (d->fades && !layerReady) makeLayerSoon(w);
    return FALSE;
  }
  // The children are drawn at every opacity, also 0: their first draw takes their pictures.
  cairo_surface_t* layer = layerFor(w);
  if (!layer) {
    cairo_push_group(cr);
    drawChildren(w, cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, d->opacity);
    return FALSE;
  }
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_t* c = cairo_create(layer);
  cairo_rectangle(c, x1, y1, x2 - x1, y2 - y1);
  cairo_clip(c);
  cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
  cairo_paint(c);
  cairo_set_operator(c, CAIRO_OPERATOR_OVER);
  drawChildren(w, c);
  cairo_destroy(c);
  cairo_save(cr);
  cairo_set_source_surface(cr, layer, 0, 0);
  cairo_paint_with_alpha(cr, d->opacity);
  cairo_restore(cr);
  return FALSE;
}

void add(GtkContainer* container, GtkWidget* child) { placementBoxPut(GTK_WIDGET(container), child, Placement{}); }

void remove(GtkContainer* container, GtkWidget* child) {
  BoxData* d = dataOf(GTK_WIDGET(container));
  for (auto it = d->children.begin(); it != d->children.end(); ++it) {
    if (it->widget != child) continue;
    bool wasVisible = gtk_widget_get_visible(child);
    gtk_widget_unparent(child);
    d->children.erase(it);
    if (wasVisible) gtk_widget_queue_resize(GTK_WIDGET(container));
    return;
  }
}

void forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  BoxData* d = dataOf(GTK_WIDGET(container));
  // The callback may remove children (destruction): walk a copy.
  std::vector<GtkWidget*> kids;
  for (auto& c : d->children) kids.push_back(c.widget);
  for (GtkWidget* k : kids)
    if (findChild(d, k)) callback(k, data);
}

GType childType(GtkContainer*) { return GTK_TYPE_WIDGET; }

// No background; a second copy of a child is drawn outside the child's area.
bool boxDrawsOnlyItsChildren(GtkWidget* box) {
  for (const auto& c : dataOf(box)->children)
    if (c.placement.copy && gtk_widget_get_visible(c.widget)) return false;
  return true;
}

}  // namespace

static void lv_placement_box_class_init(LvPlacementBoxClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GtkWidgetClass* wc = GTK_WIDGET_CLASS(klass);
  wc->realize = realize;
  wc->unrealize = unrealize;
  wc->size_allocate = sizeAllocate;
  wc->draw = draw;
  wc->get_preferred_width = preferredSize;
  wc->get_preferred_height = preferredSize;
  GtkContainerClass* cc = GTK_CONTAINER_CLASS(klass);
  cc->add = add;
  cc->remove = remove;
  cc->forall = forall;
  cc->child_type = childType;
  gtk_container_class_handle_border_width(cc);
  // A fade and a second copy are drawn otherwise: the child sees that where it is drawn.
  lv::declareDrawsChildrenInPlace(G_TYPE_FROM_CLASS(klass), boxDrawsOnlyItsChildren);
}

static void lv_placement_box_init(LvPlacementBox* box) {
  box->d = new BoxData;
  gtk_widget_set_has_window(GTK_WIDGET(box), FALSE);
}

GdkRectangle placementBoxChildArea(const Placement& p, int boxWidth, int boxHeight, double baseWidth,
                                   double baseHeight) {
  const double sx = baseWidth > 0 ? boxWidth / baseWidth : 1.0;
  const double sy = baseHeight > 0 ? boxHeight / baseHeight : 1.0;
  const long left = std::lround(p.x * sx), top = std::lround(p.y * sy);
  const long right = std::lround((p.x + p.width) * sx), bottom = std::lround((p.y + p.height) * sy);
  GdkRectangle area;
  area.x = static_cast<int>(left);
  area.y = static_cast<int>(top);
  area.width = static_cast<int>(std::max(1L, right - left));
  area.height = static_cast<int>(std::max(1L, bottom - top));
  return area;
}

GtkWidget* placementBoxNew(bool ownWindow) {
  GtkWidget* w = GTK_WIDGET(g_object_new(lv_placement_box_get_type(), nullptr));
  dataOf(w)->ownWindow = ownWindow;
  gtk_widget_set_has_window(w, ownWindow);
  return w;
}

bool isPlacementBox(GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_TYPE(widget, lv_placement_box_get_type()); }

void placementBoxSetBase(GtkWidget* box, double baseWidth, double baseHeight) {
  BoxData* d = dataOf(box);
  if (d->baseWidth == baseWidth && d->baseHeight == baseHeight) return;
  d->baseWidth = baseWidth;
  d->baseHeight = baseHeight;
  gtk_widget_queue_allocate(box);
}

void placementBoxPut(GtkWidget* box, GtkWidget* child, const Placement& placement) {
  BoxData* d = dataOf(box);
  d->children.push_back(Child{child, placement});
  gtk_widget_set_parent(child, box);
}

void placementBoxMove(GtkWidget* box, GtkWidget* child, const Placement& placement) {
  Child* c = findChild(dataOf(box), child);
  if (!c) return;
  c->placement = placement;
  gtk_widget_queue_allocate(box);
}

void placementBoxRaise(GtkWidget* box, GtkWidget* child) {
  BoxData* d = dataOf(box);
  for (auto it = d->children.begin(); it != d->children.end(); ++it) {
    if (it->widget != child) continue;
    Child c = *it;
    d->children.erase(it);
    d->children.push_back(c);
    if (GdkWindow* win = gtk_widget_get_window(child); win && gtk_widget_get_has_window(child)) gdk_window_raise(win);
    gtk_widget_queue_draw(box);
    return;
  }
}

void placementBoxSetOpacity(GtkWidget* box, double opacity) {
  BoxData* d = dataOf(box);
  d->fades = true;
  if (d->opacity == opacity) return;
  d->opacity = opacity;
  gtk_widget_queue_draw(box);
}

double placementBoxOpacity(GtkWidget* box) { return dataOf(box)->opacity; }

bool placementBoxHasLayer(GtkWidget* box) {
  BoxData* d = dataOf(box);
  return d->layer && d->layerWidth == gtk_widget_get_allocated_width(box) &&
         d->layerHeight == gtk_widget_get_allocated_height(box);
}

void placementBoxOnResize(GtkWidget* box, void (*fn)(int, int, gpointer), gpointer data) {
  BoxData* d = dataOf(box);
  d->onResize = fn;
  d->onResizeData = data;
}

}  // namespace lv::campaign_view
