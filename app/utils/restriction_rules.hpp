// Pure rules behind restriction checks: the calendar predicates of date and time rules, the NOT
// modifier any rule may carry, and the operator comparison of attribute rules. All date-times
// are instants; "local" means the device's time zone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// The rule's result, negated when its logic operator reads "NOT" (any case, blanks around).
bool applyLogicOperator(const std::optional<std::string>& logicOperator, bool result);

// Both ends inclusive; when end is before start the window runs across midnight.
bool timeIsBetween(WallTime start, WallTime end, WallTime now);

// Local midnight of the calendar date the ISO-8601 text names (the written date when it has no
// zone, the UTC date of the instant when it has one); nullopt when unreadable.
std::optional<WallTime> ruleDay(const std::string& text);
// Local midnight of now's local calendar date.
WallTime _today(WallTime now);

bool dateIsAfter(const std::string& text, WallTime now);
bool dateIsBefore(const std::string& text, WallTime now);
bool dateIsOneOf(const std::vector<std::string>& values, WallTime now);

// Returns the plain value stored under a key (a text, number or boolean), or null.
using AttributeLookup = std::function<json(const std::string& key)>;

// The comparison of an attribute rule: values[0] names the attribute, the rest are operands.
// Operators are compared without case, "-", "_" and blanks ("is_not" = "Is Not"). Numbers are
// read strictly: "nan", "inf", hex and trailing junk are not numbers.
bool attributeRuleMatches(const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values,
                          const AttributeLookup& lookup);

}  // namespace lv
