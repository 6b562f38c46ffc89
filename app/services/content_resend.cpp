#include "services/content_resend.hpp"

#include <algorithm>
#include <vector>

#include "core/json_text.hpp"
#include "models/compaign_nesting.hpp"

namespace lv {

namespace {

// UTF-16 code units of a UTF-8 text (invalid bytes count as themselves).
std::u16string utf16Units(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

const ordered_json* memberOf(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

ordered_json _canonical(const ordered_json& value) {
  if (value.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& element : value) out.push_back(_canonical(element));
    return out;
  }
  if (!value.is_object()) return value;
  struct Entry {
    std::u16string order;
    const std::string* key;
    const ordered_json* value;
  };
  std::vector<Entry> entries;
  entries.reserve(value.size());
  for (const auto& entry : value.get_ref<const ordered_json::object_t&>()) {
    entries.push_back(Entry{utf16Units(entry.first), &entry.first, &entry.second});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  ordered_json out = ordered_json::object();
  for (const Entry& e : entries) out[*e.key] = _canonical(*e.value);
  return out;
}

bool sameContent(const std::string& stored, const ordered_json& message) {
  try {
    std::optional<ordered_json> parsed = parseOrderedJson(stored);
    if (!parsed || !parsed->is_object() || !message.is_object()) return false;
    const ordered_json& decoded = *parsed;
    // Values nested beyond the model's bound are not compared (and would not be read).
    if (jsonDeeperThan(decoded, kMaxMessageDepth) || jsonDeeperThan(message, kMaxMessageDepth)) return false;
    const ordered_json* storedAction = memberOf(decoded, "action");
    const ordered_json* action = memberOf(message, "action");
    ordered_json a = storedAction ? *storedAction : ordered_json(nullptr);
    ordered_json b = action ? *action : ordered_json(nullptr);
    if (a != b) return false;
    const ordered_json* storedData = memberOf(decoded, "data");
    const ordered_json* data = memberOf(message, "data");
    std::string left = encodeJson(_canonical(storedData ? *storedData : ordered_json(nullptr)));
    std::string right = encodeJson(_canonical(data ? *data : ordered_json(nullptr)));
    return left == right;
  } catch (...) {
    return false;
  }
}

}  // namespace lv
