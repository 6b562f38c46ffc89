#include "core/outside_values.hpp"

#include <cmath>

namespace lv {

std::optional<long long> truncatedWhole(const json& value) {
  constexpr long long kLargestExact = 9007199254740991LL;  // 2^53 - 1
  if (value.is_number_unsigned()) {
    auto v = value.get<unsigned long long>();
    if (v > static_cast<unsigned long long>(kLargestExact)) return std::nullopt;
    return static_cast<long long>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<long long>();
    if (v > kLargestExact || v < -kLargestExact) return std::nullopt;
    return v;
  }
  if (!value.is_number_float()) return std::nullopt;
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  d = std::trunc(d);
  if (d > static_cast<double>(kLargestExact) || d < -static_cast<double>(kLargestExact)) return std::nullopt;
  return static_cast<long long>(d);
}

std::string escapeControlCharacters(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escaped = [&](unsigned code) {
    out += "\\u00";
    out.push_back(hex[(code >> 4) & 15]);
    out.push_back(hex[code & 15]);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      escaped(c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      escaped(static_cast<unsigned char>(text[++i]));  // a C1 control, U+0080..U+009F
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace lv
