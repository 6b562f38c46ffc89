// The sticker element's rules: where a sticker source is loaded from, how loaded text is
// drawn, and the HTML it is wrapped in.
#pragma once

#include <optional>
#include <string>

namespace lv::campaign_view {

// Style rules for sticker HTML: no margins or paddings on div and img.
extern const char* const _stickerHtmlStyles;

// x centred in a full-size flex box that hides overflow.
std::string _wrapHtml(const std::string& html);

// "https://host[:port]" of the CMS API base URL.
std::string cmsWebOrigin();

struct StickerSource {
  bool remote = false;  // location is a URL; else a local path ("" for nothing)
  std::string location;
};
// http(s) URLs stay; "/_next..." and "/static..." are pages of the CMS web origin; a "file://"
// URL gives its path (percent escapes decoded); anything else is a local path.
StickerSource _resolveSource(const std::string& source);

// The path of a "file://" URL, percent escapes kept ("" when it has none).
std::string fileUrlPath(const std::string& url);
// Trimmed; empty gives none; a "file://" URL gives its path with percent escapes decoded;
// anything else comes back trimmed.
std::optional<std::string> _normalizeLocalMediaPath(const std::string& text);

enum class StickerTextRoute { broken, html, svg, svgImage };
// How loaded sticker text (already trimmed) is drawn: nothing -> the outlined broken mark;
// "<html" or "<body" -> HTML; "<svg" -> sticker SVG; anything else -> an SVG image.
StickerTextRoute stickerTextRoute(const std::string& text);

}  // namespace lv::campaign_view
