#include "core/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace lv {

namespace {
// Length in bytes of the UTF-8 sequence at s[i], or 0 when it is not a valid sequence.
size_t seqLen(const std::string& s, size_t i, uint32_t& cp) {
  unsigned char c = s[i];
  size_t n;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return n;
}
}  // namespace

size_t utf16Length(const std::string& s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t n = seqLen(s, i, cp);
    if (!n) {
      ++units;
      ++i;
      continue;
    }
    units += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string utf16Prefix(const std::string& s, size_t maxUnits) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    uint32_t cp;
    size_t n = seqLen(s, i, cp);
    size_t u = n ? (cp >= 0x10000 ? 2 : 1) : 1;
    if (!n) n = 1;
    if (units + u > maxUnits) break;
    units += u;
    i += n;
  }
  return sanitizeUtf8(s.substr(0, i));
}

std::string sanitizeUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
std::string_view trimmedView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
namespace {
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace
// ASCII letters only, as the C locale the player runs in does, without a call per character
// (media types are lowered for every item of a list of hundreds of thousands).
std::string toLower(std::string s) {
  for (char& c : s) c = asciiLower(c);
  return s;
}
std::string lowerText(std::string s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return toLower(std::move(s));
  gchar* lowered = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}
std::string toUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}
bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}
bool endsWithIgnoringAsciiCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equalsIgnoringAsciiCase(s.substr(s.size() - suffix.size()), suffix);
}
bool containsIgnoringAsciiCase(std::string_view s, std::string_view part) {
  for (size_t at = 0; at + part.size() <= s.size(); ++at)
    if (equalsIgnoringAsciiCase(s.substr(at, part.size()), part)) return true;
  return false;
}
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool endsWith(const std::string& s, const std::string& x) {
  return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
std::vector<std::string> splitText(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

std::vector<std::string> splitWhitespace(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string urlForReport(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

bool isLowerName(const std::string& s, size_t maxLength) {
  if (s.empty() || s.size() > maxLength || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string encodeUriComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  static const std::string kept = "-_.!~*'()";
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.find(char(c)) != std::string::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace lv
