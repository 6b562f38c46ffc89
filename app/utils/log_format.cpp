#include "utils/log_format.hpp"

#include "core/text.hpp"

namespace lv {

std::string formatForLog(const std::optional<std::string>& text) {
  if (!text) return "null";
  const std::string& t = *text;
  size_t n = utf16Length(t);
  if (n <= 120) return t;
  bool svg = contains(t, "<svg");
  if (svg || startsWith(t, "data:image") || startsWith(t, "iVBOR") || contains(t, "<?xml"))
    return "<" + std::to_string(n) + (svg ? " chars svg>" : " chars binary>");
  return utf16Prefix(t, 120) + "\u2026(" + std::to_string(n) + " chars)";
}

}  // namespace lv
