// SVG text made ready for the SVG renderer: attribute values quoted, percent escapes
// decoded, the view box grown by the widest stroke.
#pragma once

#include <string>

namespace lv::campaign_view {

// Never fails: text that cannot be prepared comes back unchanged (with an error line).
std::string _decodeSvgContent(const std::string& text);

// Decodes %XX escapes as UTF-8; throws std::runtime_error on a malformed escape or bytes
// that are no UTF-8.
std::string decodeUriComponent(const std::string& text);

}  // namespace lv::campaign_view
