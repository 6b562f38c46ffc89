#include "platform/url_launcher.hpp"

#include <cstdio>

#include "core/gio_await.hpp"
#include "core/text.hpp"

namespace lv {

namespace {
UrlLauncher*& installed() {
  static UrlLauncher* launcher = nullptr;
  return launcher;
}
GtkWidget* launchWidget = nullptr;  // weak

GAppLaunchContext* launchContext() {
  GdkDisplay* display = launchWidget ? gtk_widget_get_display(launchWidget) : gdk_display_get_default();
  if (!display) return nullptr;
  return G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
}
}  // namespace

UrlLauncher& UrlLauncher::instance() {
  if (installed()) return *installed();
  static GioUrlLauncher real;
  return real;
}

void UrlLauncher::setInstance(UrlLauncher* launcher) { installed() = launcher; }

void GioUrlLauncher::useDisplayOf(GtkWidget* widget) {
  if (launchWidget) g_object_remove_weak_pointer(G_OBJECT(launchWidget), reinterpret_cast<gpointer*>(&launchWidget));
  launchWidget = widget;
  if (launchWidget) g_object_add_weak_pointer(G_OBJECT(launchWidget), reinterpret_cast<gpointer*>(&launchWidget));
}

Task<bool> GioUrlLauncher::launch(std::string url) {
  GAppLaunchContext* context = launchContext();
  GAsyncResult* result = co_await GAsync([&](GAsyncReadyCallback cb, gpointer data) {
    g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, cb, data);
  });
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
  if (!ok) {
    std::fprintf(stderr, "[URL] cannot open %s: %s\n", urlForReport(url).c_str(), error ? error->message : "unknown error");
    if (error) g_error_free(error);
  }
  if (context) g_object_unref(context);
  co_return ok;
}

}  // namespace lv
