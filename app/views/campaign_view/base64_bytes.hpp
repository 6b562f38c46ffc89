// Base64 text to bytes, as strict as the content's own encoders: the standard or the URL-safe
// alphabet, padding optional but correct where present, nothing else (no whitespace).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv::campaign_view {

// None when the text is not valid base64.
std::optional<std::string> decodeBase64Strict(std::string_view text);
// The text without blanks, tabs and line breaks.
std::string withoutWhitespace(std::string_view text);

}  // namespace lv::campaign_view
