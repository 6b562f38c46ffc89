// ISO-8601 date-times read together with whether the text named a zone: a text with "Z" or an
// offset stands for a UTC instant, one without for local time.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

struct CalendarTime {
  WallTime instant;
  bool utc = false;  // the text carried "Z" or a numeric offset
};

// The forms of parseIsoDateTime, and dates without dashes ("20250301"); nullopt when unreadable.
std::optional<CalendarTime> parseIsoCalendarTime(const std::string& text);

// Local midnight of the given local calendar date.
WallTime localMidnight(WallTime t);

}  // namespace lv
