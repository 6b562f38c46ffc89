// The player facts that restriction rules read, taken from a pairing answer: tags, name, id,
// location name and the coordinates the CMS assigned.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace lv {

// The player model's fields that a pairing answer sets.
struct RestrictionContextFields {
  std::vector<std::string>& playerTags;
  std::vector<std::string>& cmsTags;
  std::vector<std::string>& playerNames;
  std::optional<std::string>& playerId;
  std::optional<std::string>& locationName;
  // The tags the content's campaigns carry: the player's tags are the answer's, then these.
  const std::vector<std::string>& campaignTags;
};

// Sets the fields from the answer's "data" (when it is an object) and returns the answer's
// "settings" coordinates (latitude, longitude) when both are finite numbers and not both 0.
// Writes the captured context to the debug log; never throws.
std::optional<std::pair<double, double>> captureRestrictionContext(const json& answer, RestrictionContextFields fields);

// first, then the entries of then not in it; each distinct text once, in order.
std::vector<std::string> joinedTags(const std::vector<std::string>& first, const std::vector<std::string>& then);

// A list of texts from a list (objects give their "name", else their "title"; blank entries
// dropped) or a comma-separated text; anything else gives the empty list.
std::vector<std::string> asStringList(const json& value);

}  // namespace lv
