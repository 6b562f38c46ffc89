// Values from pages and other outside parties, made safe before the player uses them: numbers
// before they are converted, text before it goes into a log line.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace lv {

// A number truncated to a whole number: none for anything that is not a number, not finite, or
// outside the range a script counts exactly (+/- (2^53 - 1)), so a wild value is never converted.
std::optional<long long> truncatedWhole(const json& value);

// Text for one log line: line breaks, tabs, other control characters (U+0000..U+001F,
// U+007F..U+009F) and the backslash are written as the escapes \n, \r, \t, \u001b and \\, so a
// page cannot start a forged line or steer a terminal.
std::string escapeControlCharacters(const std::string& text);

}  // namespace lv
