#include "platform/web_sent_titles.hpp"

#include <webkit2/webkit2.h>

#include "core/json.hpp"
#include "platform/web_editable_focus.hpp"
#include "platform/web_view.hpp"

namespace lv {

namespace {

constexpr const char* kSentTitleEvent = "lumenvia-title-sent";
constexpr int kSentTitlesKept = 4;

// Runs at document start in the player's own world of the main frame. What it keeps is read
// from the document when the announcement comes, so a page that announces on its own only
// makes the player keep titles it really had, and no more than four of them.
std::string keeperScript() {
  return std::string(R"JS((function () {
  var kept = [];
  var cut = )JS") + std::to_string(kEngineTitleCut) + R"JS(, most = )JS" + std::to_string(kMaxPageTitleLength) + R"JS(;
  window.)JS" + kSentTitlesName + R"JS( = kept;
  document.addEventListener(')JS" + kSentTitleEvent + R"JS(', function () {
    try {
      var element = document.querySelector('title');
      var title = element ? String(element.textContent) : '';
      if (title.length < cut || title.length > most) return;
      kept.push(title);
      if (kept.length > )JS" + std::to_string(kSentTitlesKept) + R"JS() kept.shift();
    } catch (e) {}
  }, true);
})();)JS";
}

}  // namespace

void keepSentTitles(GtkWidget* webView) {
  if (!WEBKIT_IS_WEB_VIEW(webView)) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(webView));
  if (!content) return;
  const std::string source = keeperScript();
  WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              sentTitlesWorld(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

const char* sentTitlesWorld() { return kEditableFocusWorld; }

std::string announceSentTitleScript(const std::string& variable) {
  return "if (" + variable + ".length >= " + std::to_string(kEngineTitleCut) +
         ") { try { document.dispatchEvent(new Event('" + kSentTitleEvent + "')); } catch (e) {} }";
}

std::string wholeTitleReadScript(const std::string& begins) {
  const std::string literal = json(begins).dump(-1, ' ', false, json::error_handler_t::replace);
  return "(function (begins, most) {"
         " var kept = Array.isArray(window." + std::string(kSentTitlesName) + ") ? window." + kSentTitlesName + " : [];"
         " var titles = [String(document.title)].concat(kept);"
         " for (var i = 0; i < titles.length; i++) {"
         "  var t = titles[i];"
         "  if (typeof t === 'string' && t.length <= most && t.slice(0, begins.length) === begins) return t;"
         " }"
         " return null;"
         "})(" + literal + ", " + std::to_string(kMaxPageTitleLength) + ")";
}

}  // namespace lv
