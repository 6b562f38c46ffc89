// The four native plugins the shell registers with the view's plugin registry, in this order:
// video player, image compression, URL launcher, web view. Each prepares its native library
// for the application, which then reaches it through its adapter (video_player.hpp,
// image_compression.hpp, url_launcher.hpp, web_view.hpp).
#pragma once

#include "platform/embedding.hpp"

namespace lv {

inline constexpr const char* kVideoPlayerPluginName = "VideoPlayerPlugin";
inline constexpr const char* kImageCompressionPluginName = "ImageCompressionPlugin";
inline constexpr const char* kUrlLauncherPluginName = "UrlLauncherPlugin";
inline constexpr const char* kWebViewPluginName = "WebViewPlugin";

// Starts GStreamer once the view's first frame is painted.
void registerVideoPlayerPlugin(LvPluginRegistrar* registrar);
// Loads the image loaders of gdk-pixbuf.
void registerImageCompressionPlugin(LvPluginRegistrar* registrar);
// Launches carry the view's display.
void registerUrlLauncherPlugin(LvPluginRegistrar* registrar);
// Registers the browser view's types (the engine itself is initialised by the application's
// entry point through WebEngine::initialize).
void registerWebViewPlugin(LvPluginRegistrar* registrar);

}  // namespace lv
