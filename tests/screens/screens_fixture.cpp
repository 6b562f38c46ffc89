#include "screens/screens_fixture.hpp"

#include <cstdio>
#include <vector>

#include "core/paths.hpp"
#include "support/offscreen_shots.hpp"

namespace lvtest {

namespace {
// Every widget's place and size, in tree order.
void collectLayout(GtkWidget* widget, std::vector<int>& out) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  out.insert(out.end(), {a.x, a.y, a.width, a.height, gtk_widget_get_visible(widget) ? 1 : 0});
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) collectLayout(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

// Runs the loop until GTK has laid the window out at its size and drawn it, and then until the
// layout has settled: what was drawn last is what the tree holds after the loop has run out of
// work (a screen that lays itself out again after its first allocation draws again then).
// Bounds are generous: a loaded machine draws late.
void waitUntilDrawn(GtkWidget* window, int width, int height) {
  struct Drawn {
    GtkWidget* window;
    int count = 0;
    std::vector<int> layout;  // as of the last frame
  } drawn{window};
  gulong handler = g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
    auto* d = static_cast<Drawn*>(data);
    ++d->count;
    d->layout.clear();
    collectLayout(d->window, d->layout);
    return FALSE;
  }), &drawn);
  bool shown = runLoopUntil([&] {
    return drawn.count > 0 && gtk_widget_get_allocated_width(window) == width &&
           gtk_widget_get_allocated_height(window) == height;
  }, 30000);
  bool settled = false;
  std::vector<int> previous;
  // Bounded in real time, not in rounds: on a busy machine a round takes far longer than 30 ms.
  const gint64 giveUpAt = g_get_monotonic_time() + 60'000'000;
  while (shown && !settled && g_get_monotonic_time() < giveUpAt) {
    runLoopUntil([] { return !g_main_context_pending(nullptr); }, 5000);
    g_usleep(30 * 1000);  // a frame that is due by now is run next
    runLoopUntil([] { return !g_main_context_pending(nullptr); }, 5000);
    std::vector<int> layout;
    collectLayout(window, layout);
    settled = layout == drawn.layout && layout == previous;
    previous = std::move(layout);
  }
  g_signal_handler_disconnect(window, handler);
  EXPECT_TRUE(shown) << "the window was not drawn at " << width << "x" << height;
  EXPECT_TRUE(settled) << "the window's layout did not settle";
}
}  // namespace

lv::PlayerScreenModel FakePlayer::model() {
  return lv::PlayerScreenModel{
      *this,
      [this] { return state; },
      [this] { return progress; },
      [this] { return code; },
      [this](double x, double y) { taps.emplace_back(x, y); },
      [this] { ++launches; },
  };
}

void ScreenTest::SetUp() {
  static const bool gtkReady = gtk_init_check(nullptr, nullptr);
  if (!gtkReady) GTEST_SKIP() << "no display for GTK";
  home = std::make_unique<TempHome>();
  lv::Paths paths = lv::Paths::get();
  paths.executableDir = binaryDir();  // the build puts the assets there
  lv::Paths::set(paths);
}

void ScreenTest::TearDown() {
  for (GtkWidget* w : windows) gtk_widget_destroy(w);
  windows.clear();
  settle(10);
  home.reset();
}

void ScreenTest::setCustomLogo(const std::string& fileContent) {
  const std::string file = lv::joinPath(lv::Paths::get().stateDir, "custom-logo");
  lv::makeDirs(lv::Paths::get().stateDir);
  if (fileContent.empty())
    lv::removeFile(file);
  else
    ASSERT_TRUE(lv::writeFileAtomic(file, fileContent, false));
  settings.values["logo"] = lv::ordered_json{{"url", "https://cms.example/logo.png"}};
}

GtkWidget* ScreenTest::show(GtkWidget* widget, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_set_size_request(window, width, height);
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  windows.push_back(window);
  waitUntilDrawn(window, width, height);
  settle(300);
  return window;
}

std::shared_ptr<GdkPixbuf> ScreenTest::snapshot(GtkWidget* window) {
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  return std::shared_ptr<GdkPixbuf>(pixbuf, [](GdkPixbuf* p) {
    if (p) g_object_unref(p);
  });
}

std::shared_ptr<GdkPixbuf> ScreenTest::render(GtkWidget* widget, int width, int height) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_widget_set_size_request(window, width, height);
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  windows.push_back(window);
  waitUntilDrawn(window, width, height);
  settle(150);
  GdkPixbuf* pixbuf = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window));
  return std::shared_ptr<GdkPixbuf>(pixbuf, [](GdkPixbuf* p) {
    if (p) g_object_unref(p);
  });
}

namespace {
void walk(GtkWidget* w, const std::function<void(GtkWidget*)>& visit) {
  visit(w);
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* k = kids; k; k = k->next) walk(GTK_WIDGET(k->data), visit);
    g_list_free(kids);
  }
}
}  // namespace

std::vector<std::string> labelTexts(GtkWidget* root) {
  std::vector<std::string> out;
  walk(root, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  });
  return out;
}

bool hasText(GtkWidget* root, const std::string& text) {
  for (const auto& t : labelTexts(root))
    if (t == text) return true;
  return false;
}

GtkWidget* findNamed(GtkWidget* root, const std::string& name) {
  GtkWidget* found = nullptr;
  walk(root, [&](GtkWidget* w) {
    if (!found && name == gtk_widget_get_name(w)) found = w;
  });
  return found;
}

int countWidgets(GtkWidget* root, bool (*test)(GtkWidget*)) {
  int n = 0;
  walk(root, [&](GtkWidget* w) { n += test(w) ? 1 : 0; });
  return n;
}

void settle(int ms) { pumpLoop(ms); }

uint32_t pixelAt(GdkPixbuf* pixbuf, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

std::string solidPng(int width, int height, uint32_t colour) {
  return solidPngBytes({int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)}, width, height);
}

}  // namespace lvtest
