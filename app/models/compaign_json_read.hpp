// Reading helpers of the campaign model: member look-up in ordered objects, the strict kinds
// (text, boolean, object, list: a wrong kind fails the message) and the tolerant ones (text
// form, lenient integer, "present" values of the composition readers).
#pragma once

#include <string>
#include <string_view>

#include "models/compaign_model.hpp"

namespace lv::model_json {

// The member under `key`, or nullptr when `object` is not an object or lacks the key.
const ordered_json* member(const ordered_json& object, std::string_view key);
// The member under `key` when it is present and not null, else nullptr.
const ordered_json* present(const ordered_json& object, std::string_view key);
// The first present member of several keys (A ?? B ?? ...), else nullptr.
const ordered_json* firstPresent(const ordered_json& object, std::initializer_list<std::string_view> keys);
bool hasKey(const ordered_json& object, std::string_view key);
// The value is the boolean true.
bool isTrue(const ordered_json* value);

// Strict kinds: none for missing or null; a value of any other kind throws ContentModelError.
OptText strictText(const ordered_json& object, std::string_view key);
OptText textElse(const ordered_json& object, std::string_view key, std::string_view otherKey);
OptBool strictBool(const ordered_json& object, std::string_view key);
const ordered_json* strictObject(const ordered_json& object, std::string_view key);
const ordered_json::array_t* strictArray(const ordered_json& object, std::string_view key);
// The same checks of a member already found (`value` present, i.e. neither missing nor null, or
// nullptr); `key` names it in the error.
OptText strictTextValue(const ordered_json* value, std::string_view key);
OptBool strictBoolValue(const ordered_json* value, std::string_view key);
const ordered_json* strictObjectValue(const ordered_json* value, std::string_view key);
const ordered_json::array_t* strictArrayValue(const ordered_json* value, std::string_view key);
// Elements of a list read as a list of objects must be objects.
const ordered_json& objectElement(const ordered_json& element, std::string_view listKey);

// Tolerant kinds.
OptText textForm(const ordered_json* value);  // none for nullptr or null
OptText textFormOf(const ordered_json& object, std::string_view key);
// Text form of the first present of several keys; none when none is present.
OptText firstPresentText(const ordered_json& object, std::initializer_list<std::string_view> keys);
OptInt lenientInt(const ordered_json* value);
OptInt lenientIntOf(const ordered_json& object, std::string_view key);
// The member when it is a JSON object (any other kind treated as absent), else nullptr.
const ordered_json* objectOrNull(const ordered_json& object, std::string_view key);
// The member when it is a non-empty list, else nullptr.
const ordered_json::array_t* nonEmptyList(const ordered_json& object, std::string_view key);
const ordered_json::array_t* nonEmptyListValue(const ordered_json* value);

std::string kindName(const ordered_json& value);

}  // namespace lv::model_json
