#include "platform/native_plugins.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include "platform/gst_video_player.hpp"
#include "platform/url_launcher.hpp"

namespace lv {

void registerVideoPlayerPlugin(LvPluginRegistrar*) { ensureGstreamer(); }

void registerImageCompressionPlugin(LvPluginRegistrar*) { g_slist_free(gdk_pixbuf_get_formats()); }

void registerUrlLauncherPlugin(LvPluginRegistrar* registrar) {
  GioUrlLauncher::useDisplayOf(lv_plugin_registrar_get_view(registrar));
}

void registerWebViewPlugin(LvPluginRegistrar*) { g_type_ensure(WEBKIT_TYPE_WEB_VIEW); }

}  // namespace lv
