#include "platform/web_media_hold.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace lv {

namespace {

// A world of its own, so that the page's scripts neither see nor replace the hold.
constexpr const char* kWorld = "lumenvia-media-hold";
constexpr const char* kScriptKey = "lv-media-hold-script";

// Injected into every frame at document start with the hold in force then. A frame passes each
// change on to its own frames, which the player's calls cannot reach across origins.
constexpr const char* kScript = R"JS((function (held) {
  var stopped = new Set();
  function stop(media) {
    if (media.paused) return;
    stopped.add(media);
    media.pause();
  }
  function hold(value) {
    held = value;
    if (held) {
      document.querySelectorAll('audio, video').forEach(stop);
    } else {
      stopped.forEach(function (media) { var p = media.play(); if (p && p.catch) p.catch(function () {}); });
      stopped.clear();
    }
    for (var i = 0; i < window.frames.length; i++)
      try { window.frames[i].postMessage({lumenviaMediaHold: value}, '*'); } catch (e) {}
  }
  window.addEventListener('play', function (event) {
    if (held && event.target instanceof HTMLMediaElement) stop(event.target);
  }, true);
  window.addEventListener('message', function (event) {
    if (window.parent === window || event.source !== window.parent) return;
    if (event.data && typeof event.data.lumenviaMediaHold === 'boolean') hold(event.data.lumenviaMediaHold);
  });
  window.lumenviaMediaHold = hold;
})()JS";

std::string scriptFor(bool held) { return std::string(kScript) + (held ? "true" : "false") + ");"; }

void finished(GObject* view, GAsyncResult* result, gpointer) {
  // A page between documents has no hold function yet; its new document starts held anyway.
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
}

}  // namespace

void holdWebMedia(GtkWidget* webView, bool held) {
  if (!WEBKIT_IS_WEB_VIEW(webView)) return;
  WebKitWebView* view = WEBKIT_WEB_VIEW(webView);
  webkit_web_view_set_is_muted(view, held);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!content) return;
  // The next document of the view, and each of its frames, starts with this hold.
  auto* old = static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(webView), kScriptKey));
  const bool first = old == nullptr;
  if (old) webkit_user_content_manager_remove_script(content, old);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(scriptFor(held).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  g_object_set_data_full(G_OBJECT(webView), kScriptKey, script,
                         reinterpret_cast<GDestroyNotify>(webkit_user_script_unref));
  if (first) return;
  // The document on show now.
  const std::string call = std::string("window.lumenviaMediaHold && window.lumenviaMediaHold(") +
                           (held ? "true" : "false") + ");";
  webkit_web_view_evaluate_javascript(view, call.c_str(), static_cast<gssize>(call.size()), kWorld, nullptr, nullptr,
                                      finished, nullptr);
}

}  // namespace lv
