#include "views/campaign_view/media_elements.hpp"

#include <glib.h>

#include "core/text.hpp"
#include "views/view.hpp"
#include "widgets/configured_empty_state.hpp"

namespace lv::campaign_view {

std::optional<std::string> defaultLocalMediaPath(const std::string& source) {
  std::string t = trim(source);
  if (t.empty()) return std::nullopt;
  if (startsWith(t, "file://")) {
    gchar* path = g_filename_from_uri(t.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    std::string out = path;
    g_free(path);
    return out;
  }
  return t;
}

MediaElements MediaElements::defaults() {
  MediaElements e;
  e.video = [](const VideoElement& v) { return buildPlaceholder("video", v.url); };
  e.image = [](const ImageElement& i) { return buildSimpleImage(i); };
  e.webView = [](const WebElement& w) { return buildPlaceholder("web page", w.url); };
  e.svg = [](const std::string& svg) { return buildPlaceholder("svg", std::to_string(svg.size()) + " characters"); };
  e.stickerHtml = [](const StickerHtmlElement& s) {
    return buildPlaceholder("sticker", s.inlineHtml.empty() ? s.source : "inline html");
  };
  e.stickerSvg = [](const StickerSvgElement& s) { return buildPlaceholder("sticker", s.identity); };
  e.text = [](const TextElement& t) { return buildPlaceholder("text", t.text); };
  e.emptyZone = [](const std::string& message) {
    return makeView<ConfiguredEmptyState>([message] { return buildCentredText(message); });
  };
  e.centredText = [](const std::string& message) { return buildCentredText(message); };
  e.normalizeLocalMediaPath = defaultLocalMediaPath;
  return e;
}

MediaElements& MediaElements::instance() {
  static MediaElements elements = defaults();
  return elements;
}

}  // namespace lv::campaign_view
