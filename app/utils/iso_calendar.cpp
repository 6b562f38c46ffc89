#include "utils/iso_calendar.hpp"

#include <cctype>

#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
// "20250301..." (the basic form without dashes) becomes "2025-03-01...".
std::string withDateDashes(const std::string& t) {
  if (t.size() < 8) return t;
  for (size_t i = 0; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return t;
  if (t.size() > 8 && t[8] != 'T' && t[8] != 't' && t[8] != ' ') return t;
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6);
}
}  // namespace

std::optional<CalendarTime> parseIsoCalendarTime(const std::string& text) {
  std::string t = withDateDashes(trim(text));
  auto instant = parseIsoDateTime(t);
  if (!instant) return std::nullopt;
  // The date part is "YYYY-MM-DD"; after it only a zone can hold "Z", "+" or "-".
  bool utc = t.size() > 10 && t.find_first_of("Zz+-", 10) != std::string::npos;
  return CalendarTime{*instant, utc};
}

WallTime localMidnight(WallTime t) {
  auto p = localParts(t);
  return localTime(p.year, p.month, p.day);
}

}  // namespace lv
