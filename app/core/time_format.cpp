#include "core/time_format.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace lv {

int64_t toMicros(WallTime t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
int64_t toMillis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
namespace {
// The wall clock counts nanoseconds in 64 bits: it reaches from 1677 to 2262. Counts beyond that
// are held at its ends instead of wrapping round to the other end.
constexpr int64_t kWallMicrosLimit = std::chrono::duration_cast<std::chrono::microseconds>(WallTime::duration::max()).count();

WallTime wallFromCount(int64_t count, int64_t microsPerUnit) {
  if (count > kWallMicrosLimit / microsPerUnit) return WallTime::max();
  if (count < -kWallMicrosLimit / microsPerUnit) return WallTime::min();
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::microseconds(count * microsPerUnit)));
}
}  // namespace

WallTime fromMicros(int64_t us) { return wallFromCount(us, 1); }
WallTime fromMillis(int64_t ms) { return wallFromCount(ms, 1000); }

namespace {
void split(WallTime t, time_t& secs, int& micros) {
  int64_t us = toMicros(t);
  int64_t s = us / 1000000;
  int64_t r = us % 1000000;
  if (r < 0) {
    r += 1000000;
    s -= 1;
  }
  secs = static_cast<time_t>(s);
  micros = static_cast<int>(r);
}
LocalParts toParts(const std::tm& tm, int micros) {
  return LocalParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, micros};
}
}  // namespace

LocalParts localParts(WallTime t) {
  time_t s;
  int us;
  split(t, s, us);
  std::tm tm{};
  localtime_r(&s, &tm);
  return toParts(tm, us);
}
LocalParts utcParts(WallTime t) {
  time_t s;
  int us;
  split(t, s, us);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return toParts(tm, us);
}

std::string isoUtcMillis(WallTime t) {
  auto p = utcParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.microsecond / 1000);
  return buf;
}

std::string isoLocal(WallTime t) {
  auto p = localParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.microsecond / 1000);
  std::string s = buf;
  if (p.microsecond % 1000) {
    std::snprintf(buf, sizeof buf, "%03d", p.microsecond % 1000);
    s += buf;
  }
  return s;
}

std::string localDateTimeText(WallTime t) {
  auto p = localParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.microsecond);
  return buf;
}

std::string revisionText(WallTime t) { return std::to_string(toMicros(t)); }

WallTime localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  time_t s = mktime(&tm);
  return fromMicros(static_cast<int64_t>(s) * 1000000);
}

WallTime utcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t s = timegm(&tm);
  return fromMicros(static_cast<int64_t>(s) * 1000000);
}

namespace {
bool digits(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}
}  // namespace

std::optional<WallTime> parseIsoDateTime(const std::string& raw) {
  std::string s = raw;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  s = s.substr(b);
  int y, mo, d, h = 0, mi = 0, se = 0;
  int64_t micros = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  size_t i = 10;
  bool hasOffset = false;
  int offsetMinutes = 0;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
    ++i;
    if (!digits(s, i, 2, h)) return std::nullopt;
    i += 2;
    if (i < s.size() && s[i] == ':') ++i;
    if (!digits(s, i, 2, mi)) return std::nullopt;
    i += 2;
    if (i < s.size() && (s[i] == ':' || std::isdigit(static_cast<unsigned char>(s[i])))) {
      if (s[i] == ':') ++i;
      if (!digits(s, i, 2, se)) return std::nullopt;
      i += 2;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        int64_t scale = 100000;
        size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          if (scale >= 1) micros += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start) return std::nullopt;
      }
    }
    if (h > 24 || mi > 59 || se > 59) return std::nullopt;
    if (i < s.size()) {
      if (s[i] == 'Z' || s[i] == 'z') {
        hasOffset = true;
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh, om = 0;
        if (!digits(s, i, 2, oh)) return std::nullopt;
        i += 2;
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size()) {
          if (!digits(s, i, 2, om)) return std::nullopt;
          i += 2;
        }
        hasOffset = true;
        offsetMinutes = sign * (oh * 60 + om);
      }
      if (i != s.size()) return std::nullopt;
    }
  }
  WallTime base = hasOffset ? utcTime(y, mo, d, h, mi, se) - std::chrono::minutes(offsetMinutes)
                            : localTime(y, mo, d, h, mi, se);
  return base + std::chrono::microseconds(micros);
}

}  // namespace lv
