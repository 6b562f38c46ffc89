#include "views/campaign_view/svg_preparation.hpp"

#include <glib.h>

#include <stdexcept>

#include "core/text.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/media_kinds.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string preview(const std::string& text) { return utf16Prefix(text, 200); }
}  // namespace

std::string decodeUriComponent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) throw std::runtime_error("Illegal percent encoding in URI");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    throw std::runtime_error("Invalid UTF-8 byte in percent encoding");
  return out;
}

std::string _decodeSvgContent(const std::string& text) {
  const MediaElements& elements = MediaElements::instance();
  auto normalize = [&](const std::string& s) {
    return elements.normalizeSvgForParser ? elements.normalizeSvgForParser(s) : s;
  };
  auto expand = [&](const std::string& s) {
    return elements.expandSvgViewBoxForStroke ? elements.expandSvgViewBoxForStroke(s) : s;
  };
  try {
    zonePrint("[LOG] _decodeSvgContent - Input length: " + std::to_string(utf16Length(text)));
    zonePrint("[LOG] _decodeSvgContent - Input preview: " + preview(text) + "...");
    std::string normalized = normalize(text);
    zonePrint("[LOG] _decodeSvgContent - After unescape, length: " + std::to_string(utf16Length(normalized)));
    zonePrint("[LOG] _decodeSvgContent - After unescape preview: " + preview(normalized) + "...");
    if (contains(normalized, "points=\"") || contains(normalized, "fill=\""))
      zonePrint("[LOG] _decodeSvgContent - Quotes preserved correctly");
    else
      zonePrint("[LOG] _decodeSvgContent - No quotes found in attributes (may be using single quotes or no quotes)");
    if (contains(normalized, "%")) {
      std::string decoded = decodeUriComponent(normalized);
      if (decoded != normalized && isSvgContent(decoded)) {
        zonePrint("[LOG] SVG decoded from URL encoding");
        return expand(decoded);
      }
    }
    zonePrint("[LOG] SVG content ready, length: " + std::to_string(utf16Length(normalized)));
    return expand(normalized);
  } catch (const std::exception& e) {
    zonePrint(std::string("[ERROR] SVG decode error: ") + e.what());
    return text;
  }
}

}  // namespace lv::campaign_view
