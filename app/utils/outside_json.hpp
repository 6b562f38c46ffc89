// JSON from pages and peers on routes that otherwise drop an unreadable message without a
// word: each text the bounded reader (core/json) refuses leaves one debug-log line,
// "<what> refused: <reason>", under the caller's tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_decoding.hpp"

namespace lv {

std::optional<json> acceptOutsideJson(std::string_view text, const std::string& tag, const std::string& what);
// The same for a text read already (see OrderedJsonReader): its value, moved out of the reading.
std::optional<json> acceptOutsideReading(JsonReading& reading, const std::string& tag, const std::string& what);

}  // namespace lv
