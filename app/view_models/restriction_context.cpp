#include "view_models/restriction_context.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/text.hpp"
#include "view_models/model_log.hpp"

namespace lv {

namespace {

bool isBlankText(const std::string& s) { return trim(s).empty(); }

std::string elementText(const json& element) {
  if (element.is_object()) {
    for (const char* key : {"name", "title"}) {
      auto it = element.find(key);
      if (it != element.end() && !it->is_null()) return textForm(*it);
    }
    return "";
  }
  return textForm(element);
}

std::string listText(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "]";
}

std::optional<double> finiteNumber(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> joinedTags(const std::vector<std::string>& first, const std::vector<std::string>& then) {
  std::vector<std::string> joined;
  for (const auto* list : {&first, &then})
    for (const auto& tag : *list)
      if (std::find(joined.begin(), joined.end(), tag) == joined.end()) joined.push_back(tag);
  return joined;
}

std::vector<std::string> asStringList(const json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const auto& element : value) {
      std::string text = elementText(element);
      if (!isBlankText(text)) out.push_back(std::move(text));
    }
  } else if (value.is_string()) {
    for (const auto& piece : splitText(value.get<std::string>(), ',')) {
      std::string t = trim(piece);
      if (!t.empty()) out.push_back(std::move(t));
    }
  }
  return out;
}

std::optional<std::pair<double, double>> captureRestrictionContext(const json& answer, RestrictionContextFields fields) {
  std::optional<std::pair<double, double>> coordinates;
  try {
    if (!answer.is_object()) throw std::invalid_argument("the pairing answer is not an object");
    auto data = answer.find("data");
    if (data != answer.end() && data->is_object()) {
      std::vector<std::string> tags = asStringList(data->value("tags", json()));
      fields.playerTags = joinedTags(tags, fields.campaignTags);
      fields.cmsTags = std::move(tags);
      auto id = data->find("id");
      if (id != data->end() && !id->is_null()) {
        std::string text = textForm(*id);
        if (!text.empty()) fields.playerId = text;
      }
      auto name = data->find("name");
      fields.playerNames.clear();
      if (name != data->end() && name->is_string() && !isBlankText(name->get<std::string>()))
        fields.playerNames.push_back(name->get<std::string>());
      auto location = data->find("locationName");
      if (location != data->end() && location->is_string() && !isBlankText(location->get<std::string>()))
        fields.locationName = location->get<std::string>();
      else
        fields.locationName.reset();
    }
    auto settings = answer.find("settings");
    if (settings != answer.end() && settings->is_object()) {
      auto latitude = finiteNumber(*settings, "latitude");
      auto longitude = finiteNumber(*settings, "longitude");
      if (latitude && longitude && !(*latitude == 0 && *longitude == 0)) coordinates = {*latitude, *longitude};
    }
    modelDebug("restriction context: tags=" + listText(fields.playerTags) + " name=" + listText(fields.playerNames) +
               " location=" + fields.locationName.value_or("null") + " os=linux");
  } catch (const std::exception& e) {
    modelDebug(std::string("restriction context capture failed: ") + e.what());
  }
  return coordinates;
}

}  // namespace lv
