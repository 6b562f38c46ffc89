// JSON values (nlohmann) and the shared "text form" of a value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/indexed_ordered_map.hpp"

namespace lv {

using json = nlohmann::json;
// Keeps an object's members in the order they came; a member is found in constant time
// whatever the number of members.
using ordered_json = nlohmann::basic_json<IndexedOrderedMap>;

// How a JSON value reads as text: a text as itself, 30 as "30", 30.0 as "30.0", 1.5 as "1.5",
// true as "true", null as "null"; lists and maps as their compact JSON encoding.
std::string textForm(const json& value);
std::string textForm(const ordered_json& value);
// Text form of a real number alone.
std::string doubleText(double v);

// Reading JSON text that comes from outside the process (MQTT, HTTP answers, pages, helper
// output, files). Copying, comparing or encoding a value recurses once per level, so a text
// nested deeper than kJsonDepthLimit lists or objects (the value itself is level 1) is refused
// while it is read, before any deeper value is built. Text that is not JSON (invalid UTF-8
// included) and numbers beyond the range of a double are refused as well.
inline constexpr int kJsonDepthLimit = 200;

// The refusal of a text nested too deep; other refusals are the JSON decoder's own errors
// (nlohmann::json::parse_error, or out_of_range for a number overflow).
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep();
};

// Throws the refusal.
json decodeJson(std::string_view text);
ordered_json decodeOrderedJson(std::string_view text);
// nullopt on any refusal; `why`, when given, receives its text.
std::optional<json> parseJson(std::string_view text, std::string* why = nullptr);
std::optional<ordered_json> parseOrderedJson(std::string_view text, std::string* why = nullptr);
// The same within a size bound of the caller's own, for a file the player wrote itself under
// that bound; nullopt on any refusal.
std::optional<json> parseJsonWithin(std::string_view text, std::size_t limit);
// The members of a top-level JSON object whose values are neither lists nor objects and read on
// their own, whatever the depth, and in a text that does not read as a whole (to answer a
// refused message); none when the text does not begin as a JSON object.
std::optional<json> shallowJsonObject(std::string_view text);

// Strict number reading: optional blanks around a decimal number; no hex, no "nan"/"inf",
// no trailing junk.
std::optional<double> parseStrictDouble(const std::string& text);
std::optional<long long> parseStrictInt(const std::string& text);

}  // namespace lv
