// Restriction evaluation of the player model: the rules are checked against the model's tags,
// name, location name and the device record's coordinates.
#include <cmath>

#include "models/compaign_model.hpp"
#include "services/player_attributes.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/restriction_context.hpp"
#include "view_models/restriction_evaluation.hpp"

namespace lv {

namespace {
template <typename Json>
std::optional<double> deviceNumber(const Json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return std::nullopt;
  return it->template get<double>();
}
}  // namespace

bool MqttViewModel::checkRestrictions(const std::vector<Restriction>& restrictions) {
  RestrictionFacts facts{playerTags,
                         playerNames,
                         locationName,
                         deviceNumber(deviceInfo, "latitude"),
                         deviceNumber(deviceInfo, "longitude"),
                         [](const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values) {
                           return PlayerAttributes::instance().matches(op, values);
                         }};
  return evaluateRestrictions(restrictions, facts, Clock::instance().now());
}

void MqttViewModel::_captureRestrictionContext(const json& answer) {
  auto coordinates = captureRestrictionContext(answer, {playerTags, cmsTags, playerNames, playerId, locationName, campaignTags});
  if (!coordinates) return;
  deviceInfo["latitude"] = coordinates->first;
  deviceInfo["longitude"] = coordinates->second;
}

}  // namespace lv
