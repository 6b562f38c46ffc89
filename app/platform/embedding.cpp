#include "platform/embedding.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "platform/first_window_paint.hpp"
#include "platform/uncovered_widget.hpp"
#include "utils/debug_log.hpp"

namespace lv {
namespace {
AppEntry& appEntrySlot() {
  static AppEntry entry;
  return entry;
}
}  // namespace

void setAppEntry(AppEntry entry) { appEntrySlot() = std::move(entry); }

namespace {
// How long work waits for the first paint: a window that is never painted (not mapped, or its
// output gone) must not keep the player from pairing and playing.
constexpr Millis kFirstPaintPatience{3000};

// Player views whose first frame is not painted in their window yet, and the work waiting for it.
struct FirstPaintHold {
  int views = 0;
  bool givenUp = false;  // the patience ran out: nothing waits any more
  std::vector<std::function<void()>> waiting;
  TimerPtr patience;
};
FirstPaintHold& firstPaintHold() {
  static FirstPaintHold* hold = new FirstPaintHold();  // lives as long as the process
  return *hold;
}

// On the main loop's next turn: after the frame under way, and after the timer that may have
// called this (the hold owns that timer and drops it here).
void runWaitingOnNextTurn() {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) -> gboolean {
    FirstPaintHold& h = firstPaintHold();
    h.patience.reset();
    while ((h.views == 0 || h.givenUp) && !h.waiting.empty()) {
      std::function<void()> fn = std::move(h.waiting.front());
      h.waiting.erase(h.waiting.begin());
      runGuarded(fn, "after the first window paint");
    }
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

void holdUntilFirstWindowPaint() { ++firstPaintHold().views; }

// The last view waiting has painted: what waited runs on the next turn, so the paint's frame
// ends first.
void releaseFirstWindowPaint() {
  FirstPaintHold& hold = firstPaintHold();
  if (hold.views == 0 || --hold.views > 0 || hold.waiting.empty()) return;
  runWaitingOnNextTurn();
}
}  // namespace

void afterFirstWindowPaint(std::function<void()> fn) {
  FirstPaintHold& hold = firstPaintHold();
  if ((hold.views == 0 || hold.givenUp) && hold.waiting.empty()) {
    fn();
    return;
  }
  hold.waiting.push_back(std::move(fn));
  if (hold.patience || hold.givenUp) return;
  hold.patience = Clock::instance().oneShot(kFirstPaintPatience, [] {
    FirstPaintHold& h = firstPaintHold();
    debugLog("Startup", "the window was not painted within " + std::to_string(kFirstPaintPatience.count()) +
                            " ms; starting without it");
    h.givenUp = true;
    runWaitingOnNextTurn();
  });
}

}  // namespace lv

// ---------------------------------------------------------------- LvProject

struct _LvProject {
  GObject parent_instance;
  char** arguments;
};

G_DEFINE_TYPE(LvProject, lv_project, G_TYPE_OBJECT)

static void lv_project_finalize(GObject* object) {
  LvProject* self = LV_PROJECT(object);
  g_strfreev(self->arguments);
  G_OBJECT_CLASS(lv_project_parent_class)->finalize(object);
}

static void lv_project_class_init(LvProjectClass* klass) { G_OBJECT_CLASS(klass)->finalize = lv_project_finalize; }

static void lv_project_init(LvProject* self) { self->arguments = g_new0(char*, 1); }

LvProject* lv_project_new(void) { return LV_PROJECT(g_object_new(LV_TYPE_PROJECT, nullptr)); }

void lv_project_set_entrypoint_arguments(LvProject* project, char** arguments) {
  g_return_if_fail(LV_IS_PROJECT(project));
  g_strfreev(project->arguments);
  project->arguments = arguments ? g_strdupv(arguments) : g_new0(char*, 1);
}

char** lv_project_get_entrypoint_arguments(LvProject* project) {
  g_return_val_if_fail(LV_IS_PROJECT(project), nullptr);
  return project->arguments;
}

// ---------------------------------------------------------------- LvPluginRegistrar

struct _LvPluginRegistrar {
  GObject parent_instance;
  gchar* name;
  GtkWidget* view;  // weak
};

G_DEFINE_TYPE(LvPluginRegistrar, lv_plugin_registrar, G_TYPE_OBJECT)

static void lv_plugin_registrar_dispose(GObject* object) {
  LvPluginRegistrar* self = LV_PLUGIN_REGISTRAR(object);
  if (self->view) {
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  G_OBJECT_CLASS(lv_plugin_registrar_parent_class)->dispose(object);
}

static void lv_plugin_registrar_finalize(GObject* object) {
  g_free(LV_PLUGIN_REGISTRAR(object)->name);
  G_OBJECT_CLASS(lv_plugin_registrar_parent_class)->finalize(object);
}

static void lv_plugin_registrar_class_init(LvPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = lv_plugin_registrar_dispose;
  G_OBJECT_CLASS(klass)->finalize = lv_plugin_registrar_finalize;
}

static void lv_plugin_registrar_init(LvPluginRegistrar*) {}

static LvPluginRegistrar* lv_plugin_registrar_new(const gchar* name, GtkWidget* view) {
  auto* self = LV_PLUGIN_REGISTRAR(g_object_new(LV_TYPE_PLUGIN_REGISTRAR, nullptr));
  self->name = g_strdup(name);
  self->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  return self;
}

const gchar* lv_plugin_registrar_get_name(LvPluginRegistrar* registrar) {
  g_return_val_if_fail(LV_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->name;
}

GtkWidget* lv_plugin_registrar_get_view(LvPluginRegistrar* registrar) {
  g_return_val_if_fail(LV_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->view;
}

// ---------------------------------------------------------------- LvPluginRegistry

G_DEFINE_INTERFACE(LvPluginRegistry, lv_plugin_registry, G_TYPE_OBJECT)

static void lv_plugin_registry_default_init(LvPluginRegistryInterface*) {}

LvPluginRegistrar* lv_plugin_registry_get_registrar_for_plugin(LvPluginRegistry* registry, const gchar* name) {
  g_return_val_if_fail(LV_IS_PLUGIN_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  return LV_PLUGIN_REGISTRY_GET_IFACE(registry)->get_registrar_for_plugin(registry, name);
}

// ---------------------------------------------------------------- LvView

namespace {

class ViewHost;

}  // namespace

struct _LvView {
  GtkBin parent_instance;
  GdkRGBA background;
  GHashTable* registrars;  // name -> LvPluginRegistrar*
  ViewHost* host;
  gboolean entry_started;
  gboolean first_frame_done;
  gboolean first_paint_pending;  // counted in the first-paint hold until its window painted
  gboolean waiting_for_draw;
  guint check_source;
  guint emit_source;
  gulong child_visible_handler;
};

enum { SIGNAL_FIRST_FRAME, SIGNAL_LAST };
static guint view_signals[SIGNAL_LAST];

namespace {

class ViewHost : public lv::AppHost {
 public:
  ViewHost(LvView* view, char** arguments) : view_(view) {
    for (char** a = arguments; a && *a; ++a) arguments_.emplace_back(*a);
  }
  GtkContainer* root() override { return GTK_CONTAINER(view_); }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  void afterFirstFrame(std::function<void()> fn) override {
    if (view_->first_frame_done)
      fn();
    else
      pending_.push_back(std::move(fn));
  }
  void runPending() {
    auto callbacks = std::move(pending_);
    pending_.clear();
    for (auto& fn : callbacks) lv::runGuarded(fn, "after the first frame");
  }

 private:
  LvView* view_;
  std::vector<std::string> arguments_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace

static void lv_view_registry_iface_init(LvPluginRegistryInterface* iface);

G_DEFINE_TYPE_WITH_CODE(LvView, lv_view, GTK_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(LV_TYPE_PLUGIN_REGISTRY, lv_view_registry_iface_init))

static LvPluginRegistrar* lv_view_get_registrar_for_plugin(LvPluginRegistry* registry, const gchar* name) {
  LvView* self = LV_VIEW(registry);
  auto* registrar = static_cast<LvPluginRegistrar*>(g_hash_table_lookup(self->registrars, name));
  if (!registrar) {
    registrar = lv_plugin_registrar_new(name, GTK_WIDGET(self));
    g_hash_table_insert(self->registrars, g_strdup(name), registrar);
  }
  return LV_PLUGIN_REGISTRAR(g_object_ref(registrar));
}

static void lv_view_registry_iface_init(LvPluginRegistryInterface* iface) {
  iface->get_registrar_for_plugin = lv_view_get_registrar_for_plugin;
}

gboolean lv_plugin_registry_has_plugin(LvPluginRegistry* registry, const gchar* name) {
  g_return_val_if_fail(LV_IS_VIEW(registry), FALSE);
  return g_hash_table_contains(LV_VIEW(registry)->registrars, name);
}

// The size the window will give the view when it is shown.
static void lv_view_expected_size(LvView* self, int* width, int* height) {
  GtkWidget* widget = GTK_WIDGET(self);
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(widget, &minimum, &natural);
  int w = -1, h = -1;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (GTK_IS_WINDOW(toplevel)) gtk_window_get_default_size(GTK_WINDOW(toplevel), &w, &h);
  *width = MAX(w > 0 ? w : natural.width, MAX(minimum.width, 1));
  *height = MAX(h > 0 ? h : natural.height, MAX(minimum.height, 1));
}

// Lays out and draws the application's widgets while the window is still hidden: the first
// frame exists before anything is on screen, and showing the window puts it there at once.
static void lv_view_draw_offscreen(LvView* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  int width = 0, height = 0;
  lv_view_expected_size(self, &width, &height);
  GtkAllocation allocation = {0, 0, width, height};
  gtk_widget_size_allocate(widget, &allocation);
  if (!gtk_widget_get_mapped(widget)) gtk_widget_map(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

static void lv_view_first_paint_done(LvView* self) {
  if (!self->first_paint_pending) return;
  self->first_paint_pending = FALSE;
  lv::releaseFirstWindowPaint();
}

static void lv_view_on_window_painted(GdkFrameClock* clock, gpointer data) {
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(lv_view_on_window_painted), data);
  LvView* self = LV_VIEW(data);
  lv_view_first_paint_done(self);
  g_object_unref(self);
}

// The first frame reaches the screen with the window's next paint, when whoever handled the
// first frame showed the window for it; otherwise nothing is left to wait for.
static void lv_view_await_window_paint(LvView* self) {
  if (!self->first_paint_pending) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(self));
  GdkFrameClock* clock = gtk_widget_is_toplevel(toplevel) && gtk_widget_get_visible(toplevel)
                             ? gtk_widget_get_frame_clock(toplevel)
                             : nullptr;
  if (!clock) {
    lv_view_first_paint_done(self);
    return;
  }
  g_signal_connect(clock, "after-paint", G_CALLBACK(lv_view_on_window_painted), g_object_ref(self));
}

static void lv_view_emit_first_frame(LvView* self, gboolean painted) {
  if (self->first_frame_done) return;
  self->first_frame_done = TRUE;
  g_signal_emit(self, view_signals[SIGNAL_FIRST_FRAME], 0);
  if (painted)
    lv_view_first_paint_done(self);
  else
    lv_view_await_window_paint(self);
  if (self->host) self->host->runPending();
}

static gboolean lv_view_emit_idle(gpointer data) {
  LvView* self = LV_VIEW(data);
  self->emit_source = 0;
  lv_view_emit_first_frame(self, TRUE);
  return G_SOURCE_REMOVE;
}

static gboolean lv_view_first_frame_check(gpointer data) {
  LvView* self = LV_VIEW(data);
  self->check_source = 0;
  if (self->first_frame_done) return G_SOURCE_REMOVE;
  GtkWidget* widget = GTK_WIDGET(self);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(self));
  if (!child || !gtk_widget_get_visible(child) || !gtk_widget_get_visible(widget)) return G_SOURCE_REMOVE;
  if (!gtk_widget_get_realized(widget)) return G_SOURCE_REMOVE;  // checked again once realised
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (gtk_widget_get_mapped(toplevel)) {
    // Already on screen: the first frame is the next real paint.
    self->waiting_for_draw = TRUE;
    gtk_widget_queue_draw(widget);
    return G_SOURCE_REMOVE;
  }
  lv_view_draw_offscreen(self);
  lv_view_emit_first_frame(self, FALSE);
  return G_SOURCE_REMOVE;
}

static void lv_view_schedule_first_frame_check(LvView* self) {
  if (self->first_frame_done || self->check_source) return;
  // After the redraw priority, so that what the application builds in one go lands in one frame.
  self->check_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, lv_view_first_frame_check, self, nullptr);
}

static void lv_view_on_child_visible(GObject*, GParamSpec*, gpointer data) {
  lv_view_schedule_first_frame_check(LV_VIEW(data));
}

static gboolean lv_view_start_entry(gpointer data) {
  LvView* self = LV_VIEW(data);
  if (!self->host) return G_SOURCE_REMOVE;  // disposed meanwhile
  lv::AppEntry entry = lv::appEntrySlot();
  if (!entry) entry = [](lv::AppHost& host) { return lv::appMain(host); };
  lv::spawn(entry(*self->host), "application entry point");
  return G_SOURCE_REMOVE;
}

static void lv_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(lv_view_parent_class)->realize(widget);
  LvView* self = LV_VIEW(widget);
  if (!self->entry_started) {
    self->entry_started = TRUE;
    // From the main loop, so that whoever realised the view registers the plugins first.
    g_idle_add_full(G_PRIORITY_DEFAULT, lv_view_start_entry, g_object_ref(self), g_object_unref);
  }
  lv_view_schedule_first_frame_check(self);
}

static void lv_view_add(GtkContainer* container, GtkWidget* child) {
  GTK_CONTAINER_CLASS(lv_view_parent_class)->add(container, child);
  LvView* self = LV_VIEW(container);
  if (gtk_bin_get_child(GTK_BIN(self)) != child) return;
  self->child_visible_handler =
      g_signal_connect(child, "notify::visible", G_CALLBACK(lv_view_on_child_visible), self);
  lv_view_schedule_first_frame_check(self);
}

static void lv_view_remove(GtkContainer* container, GtkWidget* child) {
  LvView* self = LV_VIEW(container);
  if (self->child_visible_handler && gtk_bin_get_child(GTK_BIN(self)) == child) {
    g_signal_handler_disconnect(child, self->child_visible_handler);
    self->child_visible_handler = 0;
  }
  GTK_CONTAINER_CLASS(lv_view_parent_class)->remove(container, child);
}

static void lv_view_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkAllocation clip = *allocation;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) {
    gtk_widget_size_allocate(child, allocation);
    GtkAllocation child_clip;
    gtk_widget_get_clip(child, &child_clip);
    gdk_rectangle_union(&clip, &child_clip, &clip);
  }
  gtk_widget_set_clip(widget, &clip);
}

static gboolean lv_view_draw(GtkWidget* widget, cairo_t* cr) {
  LvView* self = LV_VIEW(widget);
  gdk_cairo_set_source_rgba(cr, &self->background);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  GTK_WIDGET_CLASS(lv_view_parent_class)->draw(widget, cr);
  if (self->waiting_for_draw && !self->emit_source) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(self));
    if (child && gtk_widget_get_visible(child)) {
      self->waiting_for_draw = FALSE;
      self->emit_source = g_idle_add(lv_view_emit_idle, self);
    }
  }
  return FALSE;
}

static void lv_view_dispose(GObject* object) {
  LvView* self = LV_VIEW(object);
  if (self->check_source) g_source_remove(self->check_source);
  if (self->emit_source) g_source_remove(self->emit_source);
  self->check_source = self->emit_source = 0;
  lv_view_first_paint_done(self);
  g_clear_pointer(&self->registrars, g_hash_table_unref);
  delete self->host;
  self->host = nullptr;
  G_OBJECT_CLASS(lv_view_parent_class)->dispose(object);
}

static void lv_view_class_init(LvViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = lv_view_dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = lv_view_realize;
  widget_class->size_allocate = lv_view_size_allocate;
  widget_class->draw = lv_view_draw;
  lv::declareDrawsChildrenInPlace(G_TYPE_FROM_CLASS(klass), nullptr);  // its background, then its child
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->add = lv_view_add;
  container_class->remove = lv_view_remove;
  view_signals[SIGNAL_FIRST_FRAME] =
      g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void lv_view_init(LvView* self) {
  self->background = GdkRGBA{0, 0, 0, 1};
  self->registrars = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(self), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(self), TRUE);
  g_signal_connect(self, "notify::visible", G_CALLBACK(lv_view_on_child_visible), self);
}

LvView* lv_view_new(LvProject* project) {
  g_return_val_if_fail(LV_IS_PROJECT(project), nullptr);
  LvView* self = LV_VIEW(g_object_new(LV_TYPE_VIEW, nullptr));
  self->host = new ViewHost(self, lv_project_get_entrypoint_arguments(project));
  self->first_paint_pending = TRUE;
  lv::holdUntilFirstWindowPaint();
  return self;
}

void lv_view_set_background_color(LvView* view, const GdkRGBA* color) {
  g_return_if_fail(LV_IS_VIEW(view));
  g_return_if_fail(color != nullptr);
  view->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

gboolean lv_view_has_first_frame(LvView* view) {
  g_return_val_if_fail(LV_IS_VIEW(view), FALSE);
  return view->first_frame_done;
}
