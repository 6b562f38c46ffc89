#include "views/campaign_view/sticker_source.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "utils/constants.hpp"
#include "views/campaign_view/svg_preparation.hpp"

namespace lv::campaign_view {

const char* const _stickerHtmlStyles = "div,img{margin:0;padding:0;}";

std::string _wrapHtml(const std::string& html) {
  return "<div style=\"width:100%;height:100%;display:flex;align-items:center;justify-content:center;"
         "overflow:hidden;\">" +
         html + "</div>";
}

std::string cmsWebOrigin() {
  const std::string base = apiBaseUrl();
  size_t scheme = base.find("://");
  if (scheme == std::string::npos) return base;
  size_t path = base.find('/', scheme + 3);
  return path == std::string::npos ? base : base.substr(0, path);
}

StickerSource _resolveSource(const std::string& source) {
  if (startsWith(source, "http://") || startsWith(source, "https://")) return {true, source};
  if (startsWith(source, "/_next") || startsWith(source, "/static")) return {true, cmsWebOrigin() + source};
  // The file's own path: escapes such as %20 decoded (a path with them left in names no file).
  if (startsWith(source, "file://")) return {false, _normalizeLocalMediaPath(source).value_or("")};
  return {false, source};
}

std::string fileUrlPath(const std::string& url) {
  // After the authority (usually empty), up to a query or a fragment.
  std::string rest = url.substr(std::min<size_t>(url.size(), 7));
  size_t slash = rest.find('/');
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  size_t cut = path.find_first_of("?#");
  if (cut != std::string::npos) path.erase(cut);
  return path;
}

std::optional<std::string> _normalizeLocalMediaPath(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  if (!startsWith(t, "file://")) return t;
  std::string path = fileUrlPath(t);
  try {
    return decodeUriComponent(path);
  } catch (const std::exception&) {
    return path;
  }
}

StickerTextRoute stickerTextRoute(const std::string& text) {
  if (text.empty()) return StickerTextRoute::broken;
  if (contains(text, "<html") || contains(text, "<body")) return StickerTextRoute::html;
  if (contains(text, "<svg")) return StickerTextRoute::svg;
  return StickerTextRoute::svgImage;
}

}  // namespace lv::campaign_view
