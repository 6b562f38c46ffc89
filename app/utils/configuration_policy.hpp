// Weekly time windows and percentages of the device settings, in the device's local time.
// A window is {"from": "HH:mm", "to": "HH:mm", "days": "<7 x 0/1, Sunday first>"}; "from"
// defaults to 00:00, "to" to 23:59, "days" to every day. from == to covers the whole day,
// from > to runs across midnight into the day after an allowed day.
#pragma once

#include <optional>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// Whether the moment lies inside any window; an empty (or null) list is always true.
// Raises FormatError ("Expected HH:mm", "Invalid time", "Expected Sunday-first 7-day mask")
// for a badly formed window it reaches, ValueTypeError for an entry that is not an object.
bool inConfigurationWindow(const ordered_json& windows, WallTime moment);

// The earliest window start after the moment within eight calendar days (today first), or
// none. Badly formed windows are skipped; a badly formed day mask counts as every day.
std::optional<WallTime> nextConfigurationStart(const ordered_json& windows, WallTime moment);

// A whole percentage 0..100 from a number or numeric text; else FormatError
// "Expected a whole percentage from 0 to 100".
int configurationPercent(const ordered_json& value);

}  // namespace lv
