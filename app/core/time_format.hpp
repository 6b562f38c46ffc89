// Time texts: ISO-8601 in UTC with "Z", local without a zone, and the microsecond revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

int64_t toMicros(WallTime t);
int64_t toMillis(WallTime t);
WallTime fromMicros(int64_t us);
WallTime fromMillis(int64_t ms);

// "2026-12-14T10:33:51.123Z" (UTC, milliseconds).
std::string isoUtcMillis(WallTime t);
// "2026-12-14T10:33:51.123" plus "456" when the microseconds are not zero (local time).
std::string isoLocal(WallTime t);
// "2026-12-14 10:33:51.123456" (local date and time, the fraction of the second).
std::string localDateTimeText(WallTime t);
// Decimal microseconds since the epoch.
std::string revisionText(WallTime t);

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.f...]]" (or a blank for "T") with an optional
// "Z" or "+HH:MM" / "+HHMM" offset. Without an offset the time is local. nullopt when unreadable.
std::optional<WallTime> parseIsoDateTime(const std::string& text);

// Local broken-down time helpers.
struct LocalParts {
  int year, month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
  int microsecond;
};
LocalParts localParts(WallTime t);
LocalParts utcParts(WallTime t);
// Local time for the given fields (normalised like mktime); isdst decided by the system.
WallTime localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
WallTime utcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace lv
