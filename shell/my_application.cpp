#include "shell/my_application.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/embedding.hpp"
#include "platform/native_plugins.hpp"
#include "utils/constants.hpp"
#include "utils/startup_stages.hpp"

namespace {
constexpr const char* kWindowTitle = "Lumenvia Player";

bool switchOn(const char* name) { return g_strcmp0(g_getenv(name), "1") == 0; }

// Without a window manager (a bare kiosk X server) a full-screen request does nothing, so the
// window is also given the monitor's size and origin.
void makeFullScreen(GtkWindow* window) {
  gtk_window_fullscreen(window);
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen)) return;
  if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"))) return;
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  gtk_window_set_default_size(window, geometry.width, geometry.height);
  gtk_window_move(window, geometry.x, geometry.y);
#endif
}

void registerPlugins(LvPluginRegistry* registry) {
  struct Plugin {
    const char* name;
    void (*registerWith)(LvPluginRegistrar*);
  };
  const Plugin plugins[] = {
      {lv::kVideoPlayerPluginName, lv::registerVideoPlayerPlugin},
      {lv::kImageCompressionPluginName, lv::registerImageCompressionPlugin},
      {lv::kUrlLauncherPluginName, lv::registerUrlLauncherPlugin},
      {lv::kWebViewPluginName, lv::registerWebViewPlugin},
  };
  for (const Plugin& plugin : plugins) {
    LvPluginRegistrar* registrar = lv_plugin_registry_get_registrar_for_plugin(registry, plugin.name);
    plugin.registerWith(registrar);
    g_object_unref(registrar);
  }
}
}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  char** entrypoint_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

void make_gl_areas_opaque(GtkWidget* element, gpointer data) {
  if (element == nullptr) return;
  if (GTK_IS_GL_AREA(element)) {
    gtk_gl_area_set_has_alpha(GTK_GL_AREA(element), FALSE);
  } else if (GTK_IS_CONTAINER(element)) {
    gtk_container_forall(GTK_CONTAINER(element), make_gl_areas_opaque, data);
  }
}

static void first_paint_cb(GdkFrameClock* clock, gpointer) {
  lv::markStartupStage("first window paint");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(first_paint_cb), nullptr);
}

static void first_frame_cb(MyApplication*, LvView* view) {
  lv::markStartupStage("first frame drawn");
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  gtk_widget_show(window);
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window))
    g_signal_connect(clock, "after-paint", G_CALLBACK(first_paint_cb), nullptr);
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  gboolean use_header_bar = TRUE;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    if (g_strcmp0(wm_name, "GNOME Shell") != 0) use_header_bar = FALSE;
  }
#endif
  const bool wayland_kiosk = switchOn("LUMENVIA_WAYLAND_KIOSK");
  if (wayland_kiosk) {
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_title(window, kWindowTitle);
  } else if (use_header_bar) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, kWindowTitle);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, kWindowTitle);
  }
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, 1280, 720);
  if (wayland_kiosk || switchOn("LUMENVIA_KIOSK")) makeFullScreen(window);

  LvProject* project = lv_project_new();
  lv_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

  LvView* view = lv_view_new(project);
  GdkRGBA background_color;
  gdk_rgba_parse(&background_color, "#000000");
  lv_view_set_background_color(view, &background_color);
  if (!switchOn("LUMENVIA_GL_ALPHA")) make_gl_areas_opaque(GTK_WIDGET(view), nullptr);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  gtk_widget_realize(GTK_WIDGET(view));
  lv::markStartupStage("window made");
  registerPlugins(LV_PLUGIN_REGISTRY(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  lv::markStartupStage("native plugins registered");

  g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  g_strfreev(self->entrypoint_arguments);
  self->entrypoint_arguments = g_strdupv((*arguments)[0] ? *arguments + 1 : *arguments);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  g_set_prgname(lv::kApplicationId);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", lv::kApplicationId, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}
