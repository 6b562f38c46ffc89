#include "platform/native_plugins.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include "core/worker_then.hpp"
#include "platform/gst_video_player.hpp"
#include "platform/http_session.hpp"
#include "platform/html_fragment_view.hpp"
#include "platform/url_launcher.hpp"

namespace lv {

// GStreamer starts once the first frame is painted on screen: building its plugin registry
// takes a second or more on a new HOME and the first screen needs no video. It reads its
// registry on a worker thread, and the decoder choice follows on the main loop; a video opened
// before then waits for that read to end.
// The TLS backend's module and the authorities HTTPS connections trust are read on a worker
// then too, before the first connection asks for them on the main loop.
// The hidden browser view that draws text items starts then too, on a turn of its own, while
// the player is small: its web process is started by forking the player, and started only when
// the first text shows, beside a content model of hundreds of MiB, that fork and the engine's
// first set-up held the main loop up for over a second.
namespace {
void startAfterFirstPaint() {
  runOnWorkerThen([] { gst_init_check(nullptr, nullptr, nullptr); }, [] { ensureGstreamer(); });
  prepareHttpsTrust();
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
    prepareHtmlFragmentRenderer();
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

void afterFirstPaint(GdkFrameClock* clock, gpointer) {
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterFirstPaint), nullptr);
  startAfterFirstPaint();
}

void onFirstFrame(LvView* view, gpointer) {
  // The window is being shown for this frame; its paint comes with the next frame clock cycle.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  if (clock)
    g_signal_connect(clock, "after-paint", G_CALLBACK(afterFirstPaint), nullptr);
  else
    startAfterFirstPaint();
}
}  // namespace

void registerVideoPlayerPlugin(LvPluginRegistrar* registrar) {
  GtkWidget* view = lv_plugin_registrar_get_view(registrar);
  if (!view || !LV_IS_VIEW(view) || lv_view_has_first_frame(LV_VIEW(view))) {
    ensureGstreamer();
    return;
  }
  g_signal_connect(view, "first-frame", G_CALLBACK(onFirstFrame), nullptr);
}

void registerImageCompressionPlugin(LvPluginRegistrar*) { g_slist_free(gdk_pixbuf_get_formats()); }

void registerUrlLauncherPlugin(LvPluginRegistrar* registrar) {
  GioUrlLauncher::useDisplayOf(lv_plugin_registrar_get_view(registrar));
}

void registerWebViewPlugin(LvPluginRegistrar*) { g_type_ensure(WEBKIT_TYPE_WEB_VIEW); }

}  // namespace lv
