#include "platform/native_plugins.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include "platform/gst_video_player.hpp"
#include "platform/url_launcher.hpp"

namespace lv {

// GStreamer starts once the first frame is on screen: building its plugin registry takes a
// second or more on a new HOME and the first screen needs no video. A video opened before
// then starts it itself.
void registerVideoPlayerPlugin(LvPluginRegistrar* registrar) {
  GtkWidget* view = lv_plugin_registrar_get_view(registrar);
  if (!view || !LV_IS_VIEW(view) || lv_view_has_first_frame(LV_VIEW(view))) {
    ensureGstreamer();
    return;
  }
  g_signal_connect(view, "first-frame", G_CALLBACK(+[](LvView*, gpointer) {
                     g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
                       ensureGstreamer();
                       return G_SOURCE_REMOVE;
                     }, nullptr, nullptr);
                   }), nullptr);
}

void registerImageCompressionPlugin(LvPluginRegistrar*) { g_slist_free(gdk_pixbuf_get_formats()); }

void registerUrlLauncherPlugin(LvPluginRegistrar* registrar) {
  GioUrlLauncher::useDisplayOf(lv_plugin_registrar_get_view(registrar));
}

void registerWebViewPlugin(LvPluginRegistrar*) { g_type_ensure(WEBKIT_TYPE_WEB_VIEW); }

}  // namespace lv
