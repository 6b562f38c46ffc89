#include "platform/html_fragment_view.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "core/clock.hpp"  // runGuarded
#include "platform/content_shown.hpp"
#include "platform/web_page_safety.hpp"
#include "platform/web_script_dialogs.hpp"

namespace lv {

namespace {

constexpr const char* kFragmentPolicy =
    "default-src 'none'; style-src 'unsafe-inline' data:; img-src data:; font-src data:; media-src data:";

struct RenderJob {
  std::string document;
  std::string baseUri;
  int width = 0;
  int height = 0;
  std::function<void(cairo_surface_t*)> done;
};

// The hidden browser view that lays out every fragment, one after another.
class FragmentRenderer {
 public:
  static FragmentRenderer& instance() {
    static FragmentRenderer* renderer = new FragmentRenderer();  // lives as long as the process
    return *renderer;
  }

  void enqueue(RenderJob job) {
    queue_.push_back(std::move(job));
    if (!busy_) startNext();
  }

 private:
  static constexpr int kSnapshotAttempts = 20;

  FragmentRenderer() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    refuseDownloads(context);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-javascript", FALSE, "enable-developer-extras", FALSE, "enable-page-cache", FALSE, nullptr);
    // Fragments come from outside: they may show inline and data: resources only, so a
    // fragment cannot make the player fetch anything from the network or read local files.
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                    "default-content-security-policy", kFragmentPolicy, nullptr));
    g_object_unref(settings);
    g_object_unref(context);
    refuseScriptDialogs(WEBKIT_WEB_VIEW(view_));
    GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &transparent);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
  }

  void startNext() {
    if (queue_.empty()) {
      busy_ = false;
      return;
    }
    busy_ = true;
    failed_ = false;
    attempts_ = 0;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    gtk_widget_set_size_request(view_, current_.width, current_.height);
    gtk_window_resize(GTK_WINDOW(window_), current_.width, current_.height);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), current_.document.c_str(),
                              current_.baseUri.empty() ? nullptr : current_.baseUri.c_str());
  }

  void finish(cairo_surface_t* picture) {
    auto done = std::move(current_.done);
    current_ = RenderJob{};
    if (done) {
      runGuarded([&] { done(picture); }, "HTML fragment rendered");
    } else if (picture) {
      cairo_surface_destroy(picture);
    }
    // The engine's own pace, not the player's clock: from the main loop, after this callback.
    g_idle_add(
        [](gpointer data) {
          static_cast<FragmentRenderer*>(data)->startNext();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void takeSnapshot() {
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view_), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, onSnapshot, this);
  }

  // The page must be laid out at the asked size before its picture is taken.
  void snapshotWhenSized() {
    GtkAllocation allocation;
    gtk_widget_get_allocation(view_, &allocation);
    if ((allocation.width == current_.width && allocation.height == current_.height) || ++attempts_ >= kSnapshotAttempts) {
      takeSnapshot();
      return;
    }
    g_timeout_add(20,
                  [](gpointer data) {
                    static_cast<FragmentRenderer*>(data)->snapshotWhenSized();
                    return G_SOURCE_REMOVE;
                  },
                  this);
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<FragmentRenderer*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->busy_ && !self->failed_) self->snapshotWhenSized();
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* self = static_cast<FragmentRenderer*>(data);
    if (self->busy_ && !self->failed_) {
      self->failed_ = true;
      self->finish(nullptr);
    }
    return TRUE;
  }

  static void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<FragmentRenderer*>(data);
    GError* error = nullptr;
    cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    self->finish(picture);
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::deque<RenderJob> queue_;
  RenderJob current_;
  bool busy_ = false;
  bool failed_ = false;
  int attempts_ = 0;
};

// What a fragment element shows and the picture it has of it.
struct FragmentState {
  std::string document;
  std::string baseUri;
  unsigned generation = 0;  // raised by every change of the document
  bool rendering = false;
  cairo_surface_t* picture = nullptr;
  unsigned pictureGeneration = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~FragmentState() {
    *alive = false;
    if (picture) cairo_surface_destroy(picture);
  }
};

constexpr const char* kStateKey = "lv-html-fragment";

FragmentState* stateOf(GtkWidget* view) { return static_cast<FragmentState*>(g_object_get_data(G_OBJECT(view), kStateKey)); }

bool upToDate(GtkWidget* view, const FragmentState& state) {
  return state.picture && state.pictureGeneration == state.generation &&
         state.pictureWidth == gtk_widget_get_allocated_width(view) &&
         state.pictureHeight == gtk_widget_get_allocated_height(view);
}

void renderIfNeeded(GtkWidget* view) {
  FragmentState* state = stateOf(view);
  if (!state || state->rendering || upToDate(view, *state)) return;
  int width = gtk_widget_get_allocated_width(view);
  int height = gtk_widget_get_allocated_height(view);
  if (width < 1 || height < 1 || !gtk_widget_get_realized(view)) return;
  state->rendering = true;
  std::weak_ptr<bool> alive = state->alive;
  unsigned generation = state->generation;
  renderHtmlDocument(state->document, state->baseUri, width, height,
                     [view, state, alive, generation, width, height](cairo_surface_t* picture) {
                       if (alive.expired()) {
                         if (picture) cairo_surface_destroy(picture);
                         return;
                       }
                       state->rendering = false;
                       if (picture) {
                         if (state->picture) cairo_surface_destroy(state->picture);
                         state->picture = picture;
                         state->pictureGeneration = generation;
                         state->pictureWidth = width;
                         state->pictureHeight = height;
                         gtk_widget_queue_draw(view);
                       }
                       // Changed meanwhile: render again (a failed render is not retried).
                       if (picture && (generation != state->generation || width != gtk_widget_get_allocated_width(view) ||
                                       height != gtk_widget_get_allocated_height(view)))
                         renderIfNeeded(view);
                     });
}

gboolean drawFragment(GtkWidget* view, cairo_t* cr, gpointer) {
  FragmentState* state = stateOf(view);
  if (!state || !state->picture) return FALSE;
  int width = gtk_widget_get_allocated_width(view);
  int height = gtk_widget_get_allocated_height(view);
  cairo_save(cr);
  if (width != state->pictureWidth || height != state->pictureHeight)
    cairo_scale(cr, double(width) / state->pictureWidth, double(height) / state->pictureHeight);
  cairo_set_source_surface(cr, state->picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  tellContentShown(view, true);
  return FALSE;
}

void onSizeAllocate(GtkWidget* view, GdkRectangle*, gpointer) { renderIfNeeded(view); }
void onRealize(GtkWidget* view, gpointer) { renderIfNeeded(view); }

}  // namespace

std::string htmlFragmentDocument(const std::string& fragment, const std::string& css) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
         "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:transparent;}" +
         css + "</style></head><body>" + fragment + "</body></html>";
}

void renderHtmlDocument(std::string document, std::string baseUri, int width, int height,
                        std::function<void(cairo_surface_t*)> done) {
  FragmentRenderer::instance().enqueue({std::move(document), std::move(baseUri), width, height, std::move(done)});
}

void prepareHtmlFragmentRenderer() {
  // The view is made in this turn of the main loop and its first document is loaded in a later
  // one: each holds the loop for tens of milliseconds (the engine's first load also loads the
  // graphics driver), so the loop answers between them.
  FragmentRenderer::instance();
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
    // At the size of the whole screen, the largest a fragment is drawn at: the engine's pictures
    // of that size are then made once, here.
    GdkRectangle screen{0, 0, 1, 1};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_geometry(monitor, &screen);
    renderHtmlDocument(htmlFragmentDocument("", ""), "", std::max(screen.width, 1), std::max(screen.height, 1),
                       [](cairo_surface_t* picture) {
                         if (picture) cairo_surface_destroy(picture);
                       });
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

GtkWidget* htmlFragmentView(const std::string& fragment, const std::string& css, const std::string& baseUri) {
  GtkWidget* view = gtk_drawing_area_new();
  g_object_set_data_full(G_OBJECT(view), kStateKey, new FragmentState(),
                         [](gpointer data) { delete static_cast<FragmentState*>(data); });
  g_signal_connect(view, "draw", G_CALLBACK(drawFragment), nullptr);
  g_signal_connect(view, "size-allocate", G_CALLBACK(onSizeAllocate), nullptr);
  g_signal_connect(view, "realize", G_CALLBACK(onRealize), nullptr);
  // Nothing is shown until the fragment's picture is drawn.
  tellContentShown(view, false);
  setHtmlFragment(view, fragment, css, baseUri);
  return view;
}

void setHtmlFragment(GtkWidget* view, const std::string& fragment, const std::string& css, const std::string& baseUri) {
  FragmentState* state = stateOf(view);
  g_return_if_fail(state != nullptr);
  state->document = htmlFragmentDocument(fragment, css);
  state->baseUri = baseUri;
  ++state->generation;
  renderIfNeeded(view);
}

bool htmlFragmentRendered(GtkWidget* view) {
  FragmentState* state = stateOf(view);
  return state && upToDate(view, *state);
}

}  // namespace lv
