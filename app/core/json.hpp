// JSON values (nlohmann) and the shared "text form" of a value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lv {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// How a JSON value reads as text: a text as itself, 30 as "30", 30.0 as "30.0", 1.5 as "1.5",
// true as "true", null as "null"; lists and maps as their compact JSON encoding.
std::string textForm(const json& value);
std::string textForm(const ordered_json& value);
// Text form of a real number alone.
std::string doubleText(double v);

// Parses JSON text; nullopt on any syntax error.
std::optional<json> parseJson(const std::string& text);

// Strict number reading: optional blanks around a decimal number; no hex, no "nan"/"inf",
// no trailing junk.
std::optional<double> parseStrictDouble(const std::string& text);
std::optional<long long> parseStrictInt(const std::string& text);

}  // namespace lv
