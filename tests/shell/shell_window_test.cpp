// The shell's window, run in-process on a private X server with a test application in its view.
#include <gtest/gtest.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
// After gtest: the X headers define macros (None, Bool...) that clash with it.
#include <gdk/gdkx.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "platform/embedding.hpp"
#include "platform/native_plugins.hpp"
#include "shell/my_application.h"
#include "support/private_display.hpp"
#include "support/x_window_watch.hpp"

namespace {

const bool kDisplay = lvtest::usePrivateDisplayForProgram();

// What the test application saw of its window.
struct ShellRun {
  std::vector<std::string> arguments;
  bool hiddenWhileBuilding = false;  // window neither shown nor mapped before the content existed
  int contentDraws = 0;
  int contentDrawsAtFirstFrame = 0;
  int64_t firstFrameAt = 0;          // monotonic micros
  bool shownAtFirstFrame = false;
  std::string title;
  bool decorated = true;
  bool headerBar = false;
  std::string headerBarTitle;
  bool headerBarCloseButton = false;
  bool fullScreen = false;           // asked for full screen
  GdkRectangle onScreen{};           // the window's area once shown
  guint32 centerPixel = 0;           // 0xRRGGBB on screen in the middle of the window
  bool pluginsRegistered = false;
  bool viewFocused = false;
  bool gstreamerAtFirstFrame = false;
  bool gstreamerSoonAfter = false;
  std::vector<lvtest::MappedWindow> mapped;
};

gboolean drawContent(GtkWidget*, cairo_t* cr, gpointer data) {
  ++static_cast<ShellRun*>(data)->contentDraws;
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

guint32 screenPixel(int x, int y) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!shot) return 0xffffffff;
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  guint32 rgb = (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
  g_object_unref(shot);
  return rgb;
}

void observeFirstFrame(ShellRun* run, GtkWidget* view) {
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(view));
  run->firstFrameAt = g_get_monotonic_time();
  run->contentDrawsAtFirstFrame = run->contentDraws;
  run->shownAtFirstFrame = gtk_widget_get_visible(GTK_WIDGET(window));
  run->title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  run->decorated = gtk_window_get_decorated(window);
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  run->headerBar = titlebar && GTK_IS_HEADER_BAR(titlebar);
  if (run->headerBar) {
    const gchar* t = gtk_header_bar_get_title(GTK_HEADER_BAR(titlebar));
    run->headerBarTitle = t ? t : "";
    run->headerBarCloseButton = gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(titlebar));
  }
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  run->fullScreen = gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_FULLSCREEN);
  auto* registry = LV_PLUGIN_REGISTRY(view);
  run->pluginsRegistered = true;
  for (const char* name : {lv::kVideoPlayerPluginName, lv::kImageCompressionPluginName, lv::kUrlLauncherPluginName,
                           lv::kWebViewPluginName})
    run->pluginsRegistered = run->pluginsRegistered && lv_plugin_registry_has_plugin(registry, name);
  run->viewFocused = gtk_window_get_focus(window) == view;
  run->gstreamerAtFirstFrame = gst_is_initialized();
}

// Measures the settled window on screen, then closes it (which ends the application).
gboolean measureAndClose(gpointer data) {
  auto* pair = static_cast<std::pair<ShellRun*, GtkWidget*>*>(data);
  ShellRun* run = pair->first;
  GtkWidget* window = pair->second;
  // The video backend starts from an idle moment after the first paint: give it until then (a
  // bound far above the start of a loaded machine; the check is that it starts unasked).
  run->gstreamerSoonAfter = gst_is_initialized();
  if (!run->gstreamerSoonAfter && g_get_monotonic_time() - run->firstFrameAt < 60'000'000) return G_SOURCE_CONTINUE;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  gdk_window_get_frame_extents(gdkWindow, &run->onScreen);
  run->centerPixel = screenPixel(run->onScreen.x + run->onScreen.width / 2, run->onScreen.y + run->onScreen.height / 2);
  gtk_widget_destroy(window);
  delete pair;
  return G_SOURCE_REMOVE;
}

lv::Task<void> testApplication(lv::AppHost& host, ShellRun* run) {
  run->arguments = host.arguments();
  GtkWidget* view = GTK_WIDGET(host.root());
  GtkWidget* window = gtk_widget_get_toplevel(view);
  // Take a while before the first content, like an application waiting for its settings.
  co_await lv::sleepFor(lv::Millis(300));
  run->hiddenWhileBuilding = !gtk_widget_get_visible(window) && !gtk_widget_get_mapped(window);
  GtkWidget* content = gtk_drawing_area_new();
  g_signal_connect(content, "draw", G_CALLBACK(drawContent), run);
  gtk_widget_show(content);
  gtk_container_add(host.root(), content);
  host.afterFirstFrame([run, view, window] {
    observeFirstFrame(run, view);
    g_timeout_add(400, measureAndClose, new std::pair<ShellRun*, GtkWidget*>(run, window));
  });
}

class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

ShellRun runShell(const std::vector<std::string>& args = {"lumenvia-player"}) {
  ShellRun run;
  gtk_init(nullptr, nullptr);
  lvtest::XWindowWatch watch;
  lv::setAppEntry([&run](lv::AppHost& host) { return testApplication(host, &run); });
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  MyApplication* application = my_application_new();
  int status = g_application_run(G_APPLICATION(application), static_cast<int>(args.size()), argv.data());
  g_object_unref(application);
  lv::setAppEntry({});
  EXPECT_EQ(status, 0);
  run.mapped = watch.mapped();
  return run;
}

ScopedEnv switches(std::optional<std::string> kiosk, std::optional<std::string> waylandKiosk) {
  return ScopedEnv({{"LUMENVIA_KIOSK", kiosk}, {"LUMENVIA_WAYLAND_KIOSK", waylandKiosk}, {"LUMENVIA_GL_ALPHA", {}}});
}

}  // namespace

TEST(ShellWindow, OpensOnlyAfterTheFirstFrameWithTheApplicationDrawn) {
  ASSERT_TRUE(kDisplay);
  auto env = switches({}, {});
  ShellRun run = runShell({"lumenvia-player", "--flag", "value"});

  EXPECT_EQ(run.arguments, (std::vector<std::string>{"--flag", "value"}));
  EXPECT_TRUE(run.hiddenWhileBuilding);
  // The application's content was drawn before the window was shown for it.
  EXPECT_GE(run.contentDrawsAtFirstFrame, 1);
  EXPECT_TRUE(run.shownAtFirstFrame);
  ASSERT_FALSE(run.mapped.empty());
  EXPECT_GE(run.mapped.front().monotonicMicros, run.firstFrameAt - 50000)
      << "a window was mapped before the first frame";
  EXPECT_EQ(run.centerPixel, 0xff0000u) << "the window does not show the application's content";
  EXPECT_TRUE(run.pluginsRegistered);
  EXPECT_TRUE(run.viewFocused);
}

// The video backend's start (seconds on a new HOME) waits until the first frame is on screen,
// and follows it without being asked.
TEST(ShellWindow, GStreamerStartsOnlyAfterTheFirstFrame) {
  ASSERT_TRUE(kDisplay);
  if (gst_is_initialized()) GTEST_SKIP() << "GStreamer already runs in this process";
  auto env = switches({}, {});
  ShellRun run = runShell();
  EXPECT_FALSE(run.gstreamerAtFirstFrame);
  EXPECT_TRUE(run.gstreamerSoonAfter);
}

TEST(ShellWindow, SwitchesTurnOnOnlyForTheExactText1) {
  ASSERT_TRUE(kDisplay);
  struct Case {
    std::optional<std::string> kiosk, waylandKiosk;
    bool fullScreen, decorated;
  };
  const Case cases[] = {
      {{}, {}, false, true},          {"1", {}, true, true},       {"true", {}, false, true},
      {"0", {}, false, true},         {" 1", {}, false, true},     {"1 ", {}, false, true},
      {"", {}, false, true},          {{}, "1", true, false},      {{}, "yes", false, true},
      {"1", "1", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("LUMENVIA_KIOSK=" + c.kiosk.value_or("<unset>") +
                 " LUMENVIA_WAYLAND_KIOSK=" + c.waylandKiosk.value_or("<unset>"));
    auto env = switches(c.kiosk, c.waylandKiosk);
    ShellRun run = runShell();
    EXPECT_EQ(run.title, "Lumenvia Player");
    EXPECT_EQ(run.decorated, c.decorated);
    EXPECT_FALSE(run.headerBar) << "no header bar without GNOME Shell";
    EXPECT_EQ(run.fullScreen, c.fullScreen);
    GdkRectangle expected = c.fullScreen ? GdkRectangle{0, 0, 1920, 1080} : GdkRectangle{0, 0, 1280, 720};
    EXPECT_EQ(run.onScreen.width, expected.width);
    EXPECT_EQ(run.onScreen.height, expected.height);
    if (c.fullScreen) {
      EXPECT_EQ(run.onScreen.x, 0);
      EXPECT_EQ(run.onScreen.y, 0);
    }
  }
}

// The window-manager name is read once per process, so each case runs in a child process that
// pretends a window manager of that name is running.
TEST(ShellWindow, HeaderBarOnlyUnderGnomeShellAndNotInTheWaylandKiosk) {
  ASSERT_TRUE(kDisplay);
  struct Case {
    const char* wmName;
    const char* waylandKiosk;
    const char* expectHeaderBar;
  };
  for (const Case& c : {Case{"GNOME Shell", "0", "1"}, Case{"GNOME Shell", "1", "0"}, Case{"Openbox", "0", "0"}}) {
    SCOPED_TRACE(std::string(c.wmName) + " LUMENVIA_WAYLAND_KIOSK=" + c.waylandKiosk);
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    const gchar* argv[] = {self, "--gtest_also_run_disabled_tests",
                           "--gtest_filter=ShellWindow.DISABLED_HeaderBarChild", nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "LVTEST_FAKE_WM", c.wmName, TRUE);
    envp = g_environ_setenv(envp, "LVTEST_EXPECT_HEADER_BAR", c.expectHeaderBar, TRUE);
    envp = g_environ_setenv(envp, "LUMENVIA_WAYLAND_KIOSK", c.waylandKiosk, TRUE);
    envp = g_environ_unsetenv(envp, "LUMENVIA_KIOSK");
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                             &out, nullptr, &status, &error))
        << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
    EXPECT_NE(std::string(out).find("[  PASSED  ] 1 test"), std::string::npos) << out;
    g_free(out);
    g_strfreev(envp);
    g_free(self);
  }
}

namespace {
// Announces a window manager of that name the way window managers do (_NET_SUPPORTING_WM_CHECK).
void pretendWindowManager(const char* name) {
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.x = -10;
  attributes.y = -10;
  attributes.width = 1;
  attributes.height = 1;
  attributes.override_redirect = TRUE;
  GdkWindow* check = gdk_window_new(nullptr, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
  gulong xid = gdk_x11_window_get_xid(check);
  GdkAtom supporting = gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK");
  GdkAtom windowType = gdk_atom_intern_static_string("WINDOW");
  gdk_property_change(check, supporting, windowType, 32, GDK_PROP_MODE_REPLACE, reinterpret_cast<guchar*>(&xid), 1);
  gdk_property_change(check, gdk_atom_intern_static_string("_NET_WM_NAME"), gdk_atom_intern_static_string("UTF8_STRING"),
                      8, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(name), static_cast<gint>(strlen(name)));
  gdk_property_change(gdk_get_default_root_window(), supporting, windowType, 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<guchar*>(&xid), 1);
  gdk_display_sync(gdk_display_get_default());
}
}  // namespace

TEST(ShellWindow, DISABLED_HeaderBarChild) {
  const char* wmName = std::getenv("LVTEST_FAKE_WM");
  ASSERT_NE(wmName, nullptr);
  gtk_init(nullptr, nullptr);
  pretendWindowManager(wmName);
  ShellRun run = runShell();
  bool expectHeaderBar = g_strcmp0(std::getenv("LVTEST_EXPECT_HEADER_BAR"), "1") == 0;
  EXPECT_EQ(run.headerBar, expectHeaderBar);
  EXPECT_EQ(run.title, "Lumenvia Player");
  if (expectHeaderBar) {
    EXPECT_EQ(run.headerBarTitle, "Lumenvia Player");
    EXPECT_TRUE(run.headerBarCloseButton);
    EXPECT_TRUE(run.decorated);
  }
  if (g_strcmp0(std::getenv("LUMENVIA_WAYLAND_KIOSK"), "1") == 0) {
    EXPECT_FALSE(run.decorated);
  }
}

TEST(ShellWindow, GlAreasBecomeOpaqueAtAnyDepth) {
  ASSERT_TRUE(kDisplay);
  gtk_init(nullptr, nullptr);
  GtkWidget* top = gtk_gl_area_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* nested = gtk_gl_area_new();
  GtkWidget* label = gtk_label_new("x");
  gtk_container_add(GTK_CONTAINER(overlay), nested);
  gtk_container_add(GTK_CONTAINER(box), overlay);
  gtk_container_add(GTK_CONTAINER(box), label);
  g_object_ref_sink(box);
  g_object_ref_sink(top);
  gtk_gl_area_set_has_alpha(GTK_GL_AREA(top), TRUE);
  gtk_gl_area_set_has_alpha(GTK_GL_AREA(nested), TRUE);

  make_gl_areas_opaque(nullptr, nullptr);
  make_gl_areas_opaque(label, nullptr);
  make_gl_areas_opaque(top, nullptr);
  make_gl_areas_opaque(box, nullptr);

  EXPECT_FALSE(gtk_gl_area_get_has_alpha(GTK_GL_AREA(top)));
  EXPECT_FALSE(gtk_gl_area_get_has_alpha(GTK_GL_AREA(nested)));
  gtk_widget_destroy(box);
  gtk_widget_destroy(top);
  g_object_unref(box);
  g_object_unref(top);
}
