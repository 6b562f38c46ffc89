#include "utils/log_format.hpp"

#include "core/text.hpp"

namespace lv {

std::string formatForLog(const std::optional<std::string>& text) { return text ? formatForLog(*text) : "null"; }

std::string formatForLog(const std::string& text) {
  // A web address loses its query and fragment first: signed media URLs carry their signature there.
  const bool web = startsWithIgnoringAsciiCase(text, "http://") || startsWithIgnoringAsciiCase(text, "https://");
  std::string address;
  if (web) address = urlForReport(text);
  const std::string& t = web ? address : text;
  size_t n = utf16Length(t);
  if (n <= 120) return t;
  bool svg = contains(t, "<svg");
  if (svg || startsWith(t, "data:image") || startsWith(t, "iVBOR") || contains(t, "<?xml"))
    return "<" + std::to_string(n) + (svg ? " chars svg>" : " chars binary>");
  return utf16Prefix(t, 120) + "\u2026(" + std::to_string(n) + " chars)";
}

}  // namespace lv
