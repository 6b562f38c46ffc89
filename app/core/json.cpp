#include "core/json.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv {

std::string doubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
  }
  // Shortest text that reads back to the same number.
  for (int prec = 1; prec <= 17; ++prec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) return buf;
  }
  return json(v).dump();
}

namespace {
template <typename J>
std::string textFormOf(const J& v) {
  if (v.is_string()) return v.template get<std::string>();
  if (v.is_null()) return "null";
  if (v.is_number_float()) return doubleText(v.template get<double>());
  return v.dump();
}
}  // namespace

std::string textForm(const json& value) { return textFormOf(value); }
std::string textForm(const ordered_json& value) { return textFormOf(value); }

std::optional<json> parseJson(const std::string& text) {
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

namespace {
std::string trimBlank(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
bool isDecimal(const std::string& t, bool allowFraction) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0, fracDigits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (allowFraction && i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++fracDigits;
  }
  if (digits + fracDigits == 0) return false;
  if (allowFraction && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++e;
    if (!e) return false;
  }
  return i == t.size();
}
}  // namespace

std::optional<double> parseStrictDouble(const std::string& text) {
  std::string t = trimBlank(text);
  if (!isDecimal(t, true)) return std::nullopt;
  double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> parseStrictInt(const std::string& text) {
  std::string t = trimBlank(text);
  if (!isDecimal(t, false)) return std::nullopt;
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

}  // namespace lv
