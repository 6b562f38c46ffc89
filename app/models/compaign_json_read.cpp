#include "models/compaign_json_read.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/text.hpp"

namespace lv {

namespace model_json {

const ordered_json* member(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // The object's own look-up: indexed once it holds many members, as an outside object may.
  const auto& members = object.get_ref<const ordered_json::object_t&>();
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

const ordered_json* present(const ordered_json& object, std::string_view key) {
  const ordered_json* v = member(object, key);
  return v && !v->is_null() ? v : nullptr;
}

const ordered_json* firstPresent(const ordered_json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const ordered_json* v = present(object, key)) return v;
  }
  return nullptr;
}

bool hasKey(const ordered_json& object, std::string_view key) { return member(object, key) != nullptr; }

bool isTrue(const ordered_json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::string kindName(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::boolean: return "boolean";
    case ordered_json::value_t::string: return "text";
    case ordered_json::value_t::array: return "list";
    case ordered_json::value_t::object: return "object";
    default: return "number";
  }
}

namespace {
[[noreturn]] void wrongKind(std::string_view key, const ordered_json& value, const char* expected) {
  throw ContentModelError("\"" + std::string(key) + "\" holds a " + kindName(value) + " where " + expected +
                          " is expected");
}
}  // namespace

OptText strictTextValue(const ordered_json* v, std::string_view key) {
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongKind(key, *v, "a text");
  return v->get_ref<const std::string&>();
}

OptBool strictBoolValue(const ordered_json* v, std::string_view key) {
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongKind(key, *v, "a boolean");
  return v->get<bool>();
}

const ordered_json* strictObjectValue(const ordered_json* v, std::string_view key) {
  if (!v) return nullptr;
  if (!v->is_object()) wrongKind(key, *v, "an object");
  return v;
}

const ordered_json::array_t* strictArrayValue(const ordered_json* v, std::string_view key) {
  if (!v) return nullptr;
  if (!v->is_array()) wrongKind(key, *v, "a list");
  return &v->get_ref<const ordered_json::array_t&>();
}

OptText strictText(const ordered_json& object, std::string_view key) { return strictTextValue(present(object, key), key); }

OptText textElse(const ordered_json& object, std::string_view key, std::string_view otherKey) {
  if (present(object, key)) return strictText(object, key);
  return strictText(object, otherKey);
}

OptBool strictBool(const ordered_json& object, std::string_view key) { return strictBoolValue(present(object, key), key); }

const ordered_json* strictObject(const ordered_json& object, std::string_view key) {
  return strictObjectValue(present(object, key), key);
}

const ordered_json::array_t* strictArray(const ordered_json& object, std::string_view key) {
  return strictArrayValue(present(object, key), key);
}

const ordered_json& objectElement(const ordered_json& element, std::string_view listKey) {
  if (!element.is_object()) {
    throw ContentModelError("an element of \"" + std::string(listKey) + "\" is a " + kindName(element) +
                            ", not an object");
  }
  return element;
}

OptText textForm(const ordered_json* value) {
  if (!value || value->is_null()) return std::nullopt;
  return lv::textForm(*value);
}

OptText textFormOf(const ordered_json& object, std::string_view key) { return textForm(member(object, key)); }
OptText firstPresentText(const ordered_json& object, std::initializer_list<std::string_view> keys) {
  return textForm(firstPresent(object, keys));
}

OptInt lenientInt(const ordered_json* value) { return value ? _asInt(*value) : std::nullopt; }

OptInt lenientIntOf(const ordered_json& object, std::string_view key) { return lenientInt(member(object, key)); }

const ordered_json* objectOrNull(const ordered_json& object, std::string_view key) {
  const ordered_json* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const ordered_json::array_t* nonEmptyList(const ordered_json& object, std::string_view key) {
  return nonEmptyListValue(member(object, key));
}

const ordered_json::array_t* nonEmptyListValue(const ordered_json* v) {
  if (!v || !v->is_array() || v->empty()) return nullptr;
  return &v->get_ref<const ordered_json::array_t&>();
}

}  // namespace model_json

namespace {

// An optional sign followed by decimal digits, or a hexadecimal literal "0x..." (no sign).
OptInt parseIntegerText(const std::string& raw) {
  std::string t = trim(raw);
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  int base = 10;
  if (t.size() > 1 && t[0] == '0' && t[1] == 'x') {
    base = 16;
    i = 2;
  } else if (t[0] == '+' || t[0] == '-') {
    negative = t[i++] == '-';
  }
  if (i >= t.size()) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(t[k]);
    if (base == 10 ? !std::isdigit(c) : !std::isxdigit(c)) return std::nullopt;
  }
  errno = 0;
  unsigned long long magnitude = std::strtoull(t.c_str() + i, nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) return std::nullopt;
    return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL ? LLONG_MIN
                                                                          : -static_cast<long long>(magnitude);
  }
  if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
  return static_cast<long long>(magnitude);
}

}  // namespace

OptInt _asInt(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::number_integer:
      return value.get<long long>();
    case ordered_json::value_t::number_unsigned: {
      auto u = value.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
      return static_cast<long long>(u);
    }
    case ordered_json::value_t::number_float: {
      double d = std::trunc(value.get<double>());
      // 2^63 is exactly representable; anything at or above it does not fit.
      if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
      return static_cast<long long>(d);
    }
    case ordered_json::value_t::string:
      return parseIntegerText(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

}  // namespace lv
