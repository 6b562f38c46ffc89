// Text operations on SVG and sticker sources: attribute quoting for the SVG parser, the view
// box grown by the widest stroke, and the tests that choose how a sticker SVG is drawn. Pattern matching runs on PCRE2 (inputs reach hundreds of KB).
#pragma once

#include <optional>
#include <string>

namespace lv::campaign_view {

// Quotes unquoted attribute values (points, d, viewBox, fill, stroke, stroke-width, then any
// other attribute) and drops backslashes before quotation marks.
std::string _normalizeSvgForParser(const std::string& svg);
// Grows the root view box (or a box made from width and height) by the widest quoted stroke
// width: half of it on each side. Any failure returns the input unchanged.
std::string _expandSvgViewBoxForStroke(const std::string& svg);

// Stickers longer than this (UTF-16 units), or with patterns or links, skip the SVG element.
inline constexpr size_t kStickerSvgElementLimit = 8000;

// True when the sticker SVG is drawn as an image instead of through the SVG element.
bool _svgNeedsHtmlRaster(const std::string& svg);
// The bytes of the first embedded PNG, JPEG, WEBP or GIF data image; none when there is none
// or it does not decode.
std::optional<std::string> _extractRasterBytesFromSvg(const std::string& svg);

}  // namespace lv::campaign_view
