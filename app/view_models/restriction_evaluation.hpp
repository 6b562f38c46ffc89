// Evaluation of restriction lists (campaign schedules, media schedules, trigger groups) against
// the local time and the facts the player holds about itself. Rules after the first whose logic
// operator is "OR" open a new group of AND-ed rules; the list allows play when some group
// passes. Pure apart from log output: no state, no waiting, no network.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "models/compaign_model.hpp"

namespace lv {

using AttributeMatcher =
    std::function<bool(const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values)>;

// What the rules are checked against; the lists are read, never copied.
struct RestrictionFacts {
  const std::vector<std::string>& playerTags;
  const std::vector<std::string>& playerNames;
  const std::optional<std::string>& locationName;
  // Device coordinates; absent when the device record holds no number. 0 and 0 mean "not
  // reported".
  std::optional<double> latitude;
  std::optional<double> longitude;
  AttributeMatcher attributeMatches;
};

bool evaluateRestrictions(const RestrictionList& restrictions, const RestrictionFacts& facts, WallTime now);

// The canonical spelling of an operator ("Is Between", "is_between" -> "is-between").
std::string normalizeRestrictionOperator(const std::optional<std::string>& op);

struct TargetCircle {
  double latitude;
  double longitude;
  double radius;  // metres
};
// "lat", "lon"[, "radius"] as finite numbers within the globe's bounds; nullopt otherwise.
std::optional<TargetCircle> tryParseCoordinates(const std::vector<std::string>& values);
// Haversine distance in metres.
double metresBetween(double lat1, double lon1, double lat2, double lon2);

}  // namespace lv
