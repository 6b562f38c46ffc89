#pragma once

#include <optional>
#include <string>

namespace lv {

// Shortens a text for a log line: at most 120 characters stay; long SVG/XML/base64 texts
// become "<N chars svg>" / "<N chars binary>"; other long texts keep 120 characters and
// "…(N chars)". Lengths count UTF-16 code units; the result is always valid UTF-8. An http(s)
// URL is shown without its query and fragment.
// The text is read in place: an outside value can be megabytes long.
std::string formatForLog(const std::optional<std::string>& text);
std::string formatForLog(const std::string& text);

}  // namespace lv
