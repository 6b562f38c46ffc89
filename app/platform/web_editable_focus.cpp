#include "platform/web_editable_focus.hpp"

#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string>

#include "core/json.hpp"

namespace lv {

namespace {

constexpr const char* kChannel = "lumenviaEditableFocus";
// The script names its frame with at most 24 characters; a longer name is not its own.
constexpr size_t kLongestFrameName = 24;

// Injected into every frame at document start: tells the player, per frame, whether the
// element that has the focus takes typed text. Its listeners on the window come before any
// of the page's own, so a page that stops focus events on their way still gets reported.
constexpr const char* kScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumenviaEditableFocus;
  if (!channel) return;
  var frame = (Math.random().toString(36).slice(2, 12) + Date.now().toString(36)).slice(0, 24);
  var last = null;
  var buttons = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  function editable(el) {
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    if (!el || el.disabled || el.readOnly) return false;
    if (el.isContentEditable) return true;
    var tag = (el.tagName || '').toLowerCase();
    if (tag === 'textarea') return true;
    if (tag !== 'input') return false;
    return buttons.indexOf((el.getAttribute('type') || 'text').toLowerCase()) < 0;
  }
  function tell(value) {
    if (value === last) return;
    last = value;
    try { channel.postMessage({frame: frame, editable: value}); } catch (e) {}
  }
  window.addEventListener('focusin', function () { tell(editable(document.activeElement)); }, true);
  window.addEventListener('focusout', function () { tell(false); }, true);
  window.addEventListener('pagehide', function () { tell(false); }, true);
})();)JS";

// The frames of one view whose focused element is editable.
using EditableFrames = std::set<std::string>;

std::map<GtkWidget*, EditableFrames>& followed() {
  static std::map<GtkWidget*, EditableFrames> views;
  return views;
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  auto it = followed().find(static_cast<GtkWidget*>(view));
  if (it == followed().end()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = value ? jsc_value_to_json(value, 0) : nullptr;
  std::optional<json> message = parseJson(text ? text : "");
  g_free(text);
  if (!message || !message->is_object()) return;
  auto frame = message->find("frame");
  auto editable = message->find("editable");
  if (frame == message->end() || !frame->is_string() || editable == message->end() || !editable->is_boolean()) return;
  const std::string& name = frame->get_ref<const std::string&>();
  if (name.empty() || name.size() > kLongestFrameName) return;
  EditableFrames& frames = it->second;
  if (!editable->get<bool>())
    frames.erase(name);
  else if (frames.size() < kMostEditableFramesPerView)
    frames.insert(name);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A new main page: what the frames of the previous one said no longer holds.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto it = followed().find(GTK_WIDGET(view));
  if (it != followed().end()) it->second.clear();
}

void forget(gpointer, GObject* gone) { followed().erase(reinterpret_cast<GtkWidget*>(gone)); }

}  // namespace

void followEditableFocus(GtkWidget* webView) {
  if (!WEBKIT_IS_WEB_VIEW(webView) || followed().count(webView)) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(webView));
  if (!content) return;
  followed()[webView] = {};
  g_object_weak_ref(G_OBJECT(webView), forget, nullptr);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kEditableFocusWorld,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect_object(content, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(onMessage),
                          webView, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_in_world(content, kChannel, kEditableFocusWorld);
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

// The engine's own word: the caret or selection of the focused frame lies in text that takes
// typing. It holds also where the page's document no longer runs the script (after a
// document.open()).
bool engineSaysEditable(GtkWidget* view) {
  WebKitEditorState* state = webkit_web_view_get_editor_state(WEBKIT_WEB_VIEW(view));
  return state && webkit_editor_state_is_paste_available(state);
}

size_t editableFocusFramesKept() {
  size_t kept = 0;
  for (const auto& [view, frames] : followed()) kept += frames.size();
  return kept;
}

bool editableWebContentFocused() {
  for (const auto& [view, frames] : followed())
    if (gtk_widget_is_focus(view) && (!frames.empty() || engineSaysEditable(view))) return true;
  return false;
}

}  // namespace lv
