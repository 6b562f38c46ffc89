#include "views/campaign_view/text_html.hpp"

#include <vector>

#include "views/campaign_view/media_elements.hpp"

namespace lv::campaign_view {

const char* const kTextHtmlStyles = "div,p{margin:0;padding:0;}";

namespace {
void replaceEvery(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}
}  // namespace

std::string _normalizeHtmlCss(const std::string& html) {
  std::string out = html;
  replaceEvery(out, "fontSize:", "font-size:");
  replaceEvery(out, "fontFamily:", "font-family:");
  replaceEvery(out, "textAlign:", "text-align:");
  replaceEvery(out, "textShadow:", "text-shadow:");
  return out;
}

std::string _getBodyInner(const TextElement& t) {
  if (!t.html.empty()) return _normalizeHtmlCss(t.html);
  std::vector<std::string> style;
  style.push_back("font-size: " + std::to_string(t.fontSize.value_or(16)) + "px");
  style.push_back("font-family: " + t.fontFamily.value_or("Arial, sans-serif"));
  style.push_back("color: " + t.fill.value_or("black"));
  if (t.strokeWidth && *t.strokeWidth > 0) {
    style.push_back("-webkit-text-stroke-width: " + std::to_string(*t.strokeWidth) + "px");
    style.push_back("text-stroke-width: " + std::to_string(*t.strokeWidth) + "px");
  }
  if (t.shadowBlur && *t.shadowBlur > 0)
    style.push_back("text-shadow: 0 0 " + std::to_string(*t.shadowBlur) + "px rgba(0,0,0,0.5)");
  for (const char* layout : {"width: 100%", "height: 100%", "display: flex", "align-items: center",
                             "justify-content: center", "text-align: center"})
    style.push_back(layout);
  return "<p style=\"" + join(style, "; ") + "\">" + t.text + "</p>";
}

std::string textWidgetHtml(const TextElement& t) {
  return "<div style=\"width:100%;height:100%;display:flex;align-items:center;justify-content:center;"
         "text-align:center;\">" +
         _getBodyInner(t) + "</div>";
}

}  // namespace lv::campaign_view
