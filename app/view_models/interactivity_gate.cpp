#include "view_models/interactivity_gate.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/json_text.hpp"
#include "core/text.hpp"
#include "models/compaign_model.hpp"

namespace lv {

namespace {

Restriction restrictionOf(const json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("a restriction is not an object");
  return Restriction::fromJson(ordered_json::parse(encodeJson(entry)));
}

// The list under key, none counting as empty; anything but a list is a type error.
const json& listAt(const json& object, const char* key) {
  static const json empty = json::array();
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::invalid_argument(std::string(key) + " is not a list");
  return *it;
}

std::string replaceAll(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

}  // namespace

bool restrictionGroupAllowed(const json& group, int depth, const RestrictionTest& test) {
  if (depth > kMaxRestrictionGroupDepth) return false;
  if (!group.is_object()) throw std::invalid_argument("a restriction group is not an object");
  std::vector<bool> results;
  for (const json& entry : listAt(group, "restrictions")) {
    std::string op = entry.is_object() && entry.contains("operator") ? textForm(entry["operator"]) : "null";
    op = toLower(replaceAll(op, '_', '-'));
    if (op == "every-minute" || op == "every-hour" || op == "every-day" || op == "every-week") {
      results.push_back(true);
      continue;
    }
    std::vector<Restriction> one{restrictionOf(entry)};
    results.push_back(test(one));
  }
  for (const json& nested : listAt(group, "groups")) results.push_back(restrictionGroupAllowed(nested, depth + 1, test));
  if (results.empty()) return true;
  json op = group.contains("operator") && !group["operator"].is_null() ? group["operator"] : group.value("logic_operator", json());
  bool any = !op.is_null() && toUpper(textForm(op)) == "OR";
  if (any) return std::any_of(results.begin(), results.end(), [](bool r) { return r; });
  return std::all_of(results.begin(), results.end(), [](bool r) { return r; });
}

bool triggerItemAllowed(const json& item, const RestrictionTest& test) {
  if (!item.is_object()) throw std::invalid_argument("a trigger item is not an object");
  for (const json& group : listAt(item, "restriction_groups")) {
    if (!group.is_object() || !restrictionGroupAllowed(group, 0, test)) return false;
  }
  auto schedule = item.find("schedule");
  if (schedule == item.end() || schedule->is_null()) return true;
  if (!schedule->is_object()) throw std::invalid_argument("schedule is not an object");
  if (schedule->value("always_play", json(false)) == true) return true;
  const json& restrictions = listAt(*schedule, "restrictions");
  if (restrictions.empty()) return true;
  std::vector<Restriction> list;
  for (const json& entry : restrictions) list.push_back(restrictionOf(entry));
  return test(list);
}

}  // namespace lv
