// Whether a trigger item as the CMS sent it may play now, by its restriction groups and its
// schedule. The restriction test itself is the player model's (checkRestrictions).
#pragma once

#include <functional>
#include <vector>

#include "core/json.hpp"

namespace lv {

struct Restriction;
using RestrictionTest = std::function<bool(const std::vector<Restriction>&)>;

// Nested groups deeper than this count as closed.
inline constexpr int kMaxRestrictionGroupDepth = 10;

// A group {"restrictions", "groups", "operator" or "logic_operator"} at a nesting depth.
// Throws on values of the wrong JSON type.
bool restrictionGroupAllowed(const json& group, int depth, const RestrictionTest& test);
// The item's "restriction_groups" and "schedule". Throws on values of the wrong JSON type.
bool triggerItemAllowed(const json& item, const RestrictionTest& test);

}  // namespace lv
