#include "core/json.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "core/json_decoding.hpp"
#include "core/json_scan.hpp"

namespace lv {

// Like the wire's number texts: the shortest digits that read back to the same number, in
// fixed notation for 1e-6 <= |v| < 1e21 (an integral value keeps ".0"), else "d.ddde+N" / "de-N".
std::string doubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  int prec = 1;
  for (; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  // buf is "-d.ddde+XX": split into sign, digits and exponent.
  std::string text = buf;
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits.push_back(text[i]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent >= 21 || exponent < -6) {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" + std::to_string(-exponent) : "e+" + std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (exponent + 1 >= n) {
    out += digits + std::string(static_cast<size_t>(exponent + 1 - n), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  }
  return out;
}

namespace {
template <typename J>
std::string valueTextForm(const J& v) {
  if (v.is_string()) return v.template get<std::string>();
  if (v.is_null()) return "null";
  if (v.is_number_float()) return doubleText(v.template get<double>());
  return v.dump(-1, ' ', false, J::error_handler_t::replace);  // bytes that are not UTF-8 become U+FFFD
}
}  // namespace

std::string textForm(const json& value) { return valueTextForm(value); }
std::string textForm(const ordered_json& value) { return valueTextForm(value); }

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON nested deeper than " + std::to_string(kJsonDepthLimit) + " levels") {}

namespace {
constexpr size_t kRefusalTextLimit = 300;

// The decoder quotes the token it read last, which may be a whole text of megabytes and need
// not be UTF-8. A refusal text is logged and published, so it must stay short and valid: the
// detail after the decoder's prefix, cut and made valid, or none when the text is fine as it is.
// `position`: the decoder's text holds a position ("parse error at ...: ") to leave out as well.
std::optional<std::string> shortened(const std::string& what, bool position) {
  if (what.size() <= kRefusalTextLimit && g_utf8_validate(what.data(), static_cast<gssize>(what.size()), nullptr))
    return std::nullopt;
  size_t start = what.rfind("[json.exception.", 0) == 0 ? what.find("] ") : std::string::npos;
  start = start == std::string::npos ? 0 : start + 2;
  if (position) {
    const size_t colon = what.find(": ", start);
    if (colon != std::string::npos) start = colon + 2;
  }
  std::string detail = what.substr(start, kRefusalTextLimit);
  gchar* valid = g_utf8_make_valid(detail.data(), static_cast<gssize>(detail.size()));
  detail = valid;
  g_free(valid);
  if (what.size() > kRefusalTextLimit) detail += "...";
  return detail;
}

// One pass of the scanner first: it refuses a text nested too deep before any of it is built,
// and on a text it accepts the plain parser takes time linear in the text (a parser with a
// callback walks each list again after every element it closes).
template <typename J>
J decodeBounded(std::string_view text, std::size_t limit = kJsonTextLimit) {
  if (text.size() > limit) throw JsonTooLarge(text.size(), limit);
  // The parser takes a NUL byte for the end of the text and would accept whatever follows it;
  // raw NUL is never part of JSON text.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos)
    throw J::parse_error::create(101, nul + 1, "syntax error: a NUL byte in the text", nullptr);
  if (scanJson(text).tooDeep) throw JsonTooDeep();
  try {
    return J::parse(text);
  } catch (const typename J::parse_error& e) {
    if (auto detail = shortened(e.what(), true)) throw J::parse_error::create(e.id, e.byte, *detail, nullptr);
    throw;
  } catch (const typename J::out_of_range& e) {
    if (auto detail = shortened(e.what(), false)) throw J::out_of_range::create(e.id, *detail, nullptr);
    throw;
  }
}

template <typename J>
std::optional<J> parseBounded(std::string_view text, std::string* why) {
  try {
    return decodeBounded<J>(text);
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
}
}  // namespace

json decodeJson(std::string_view text) { return decodeBounded<json>(text); }
ordered_json decodeOrderedJson(std::string_view text) { return decodeBounded<ordered_json>(text); }
std::optional<json> parseJson(std::string_view text, std::string* why) { return parseBounded<json>(text, why); }
std::optional<json> parseJsonWithin(std::string_view text, std::size_t limit) {
  try {
    return decodeBounded<json>(text, limit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
std::optional<ordered_json> parseOrderedJson(std::string_view text, std::string* why) {
  return parseBounded<ordered_json>(text, why);
}

namespace {
// Walks the top-level object and keeps its members whose values are neither lists nor objects
// and read on their own, building nothing deeper: one pass, whatever the depth or size of the
// text. A member that does not read (a text that is not UTF-8, a number out of range) is left
// out and the walk goes on; the walk ends where the object's own punctuation stops making sense
// (a cut-off text keeps the members before the cut). Lists and objects are stepped over by
// their brackets alone, so nothing inside them needs to read.
class TopLevelScalars {
 public:
  explicit TopLevelScalars(std::string_view text) : s_(text) {}

  std::optional<json> read() {
    skipBlanks();
    if (atEnd() || s_[i_] != '{') return std::nullopt;
    ++i_;
    json members = json::object();
    for (;;) {
      skipBlanks();
      if (atEnd() || s_[i_] == '}') return members;
      std::optional<std::string_view> key = stringToken();
      if (!key) return members;
      skipBlanks();
      if (atEnd() || s_[i_] != ':') return members;
      ++i_;
      skipBlanks();
      if (atEnd()) return members;
      std::optional<json> name = readsAlone(*key);
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        if (!stepOverBrackets()) return members;
        if (name && name->is_string()) members.erase(name->get<std::string>());  // a later value of the name wins
      } else {
        std::optional<std::string_view> token = c == '"' ? stringToken() : wordToken();
        if (!token) return members;
        std::optional<json> value = readsAlone(*token);
        if (name && name->is_string()) {
          if (value)
            members[name->get<std::string>()] = std::move(*value);
          else
            members.erase(name->get<std::string>());
        }
      }
      skipBlanks();
      if (atEnd() || s_[i_] == '}') return members;
      if (s_[i_] != ',') return members;
      ++i_;
    }
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // The quoted text at the position, quotes included, whatever bytes it holds.
  std::optional<std::string_view> stringToken() {
    if (atEnd() || s_[i_] != '"') return std::nullopt;
    const size_t start = i_++;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\')
        ++i_;
      else if (c == '"')
        return s_.substr(start, i_ - start);
    }
    return std::nullopt;
  }
  // A number, true, false, null or anything else up to the next punctuation.
  std::optional<std::string_view> wordToken() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' && s_[i_] != '\n' &&
           s_[i_] != '\r' && s_[i_] != '\t')
      ++i_;
    if (i_ == start) return std::nullopt;
    return s_.substr(start, i_ - start);
  }
  bool stepOverBrackets() {
    size_t depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '"') {
        if (!stringToken()) return false;
        continue;
      }
      ++i_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }
  static std::optional<json> readsAlone(std::string_view token) { return parseJson(token); }

  std::string_view s_;
  size_t i_ = 0;
};
}  // namespace

std::optional<json> shallowJsonObject(std::string_view text) { return TopLevelScalars(text).read(); }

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
