#include "core/json_fields.hpp"

namespace lv {

namespace {

template <class J>
bool memberIsTrueIn(const J& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->template get<bool>();
}

template <class J>
std::optional<std::string> memberTextIfAnyIn(const J& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return textForm(*it);
}

}  // namespace

bool memberIsTrue(const json& object, const char* key) { return memberIsTrueIn(object, key); }
bool memberIsTrue(const ordered_json& object, const char* key) { return memberIsTrueIn(object, key); }

std::string memberText(const json& object, const char* key) { return memberTextIfAnyIn(object, key).value_or(""); }
std::string memberText(const ordered_json& object, const char* key) {
  return memberTextIfAnyIn(object, key).value_or("");
}

std::optional<std::string> memberTextIfAny(const json& object, const char* key) {
  return memberTextIfAnyIn(object, key);
}
std::optional<std::string> memberTextIfAny(const ordered_json& object, const char* key) {
  return memberTextIfAnyIn(object, key);
}

const json& memberList(const json& object, const char* key) {
  static const json empty = json::array();
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

json takeMember(json& object, const char* key) {
  if (!object.is_object()) return json();
  auto it = object.find(key);
  return it == object.end() ? json() : std::move(*it);
}

}  // namespace lv
