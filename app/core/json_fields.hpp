// Reading one member of a JSON object for what it says, without failing on a missing member or a
// member of another kind: a missing member reads as null does.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace lv {

// The member is the boolean true (the text "true" is not).
bool memberIsTrue(const json& object, const char* key);
bool memberIsTrue(const ordered_json& object, const char* key);

// The member's text form; empty when the member is missing or null.
std::string memberText(const json& object, const char* key);
std::string memberText(const ordered_json& object, const char* key);

// The member's text form; none when the member is missing or null.
std::optional<std::string> memberTextIfAny(const json& object, const char* key);
std::optional<std::string> memberTextIfAny(const ordered_json& object, const char* key);

// The member when it is a list; an empty list otherwise.
const json& memberList(const json& object, const char* key);

// The member, moved out of the object (which keeps a null in its place); null when missing or
// when `object` is no object. For a member too large to copy on the main loop.
json takeMember(json& object, const char* key);

}  // namespace lv
