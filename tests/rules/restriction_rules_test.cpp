#include <gtest/gtest.h>

#include <map>

#include "core/time_format.hpp"
#include "tz_guard.hpp"
#include "utils/restriction_rules.hpp"

using lv::json;
using Values = std::optional<std::vector<std::string>>;

namespace {

struct OperatorCase {
  const char* op;  // nullptr: no operator
  Values values;
  std::map<std::string, json> attrs;
  bool expected;
};

bool evaluate(const OperatorCase& c) {
  std::optional<std::string> op;
  if (c.op) op = c.op;
  return lv::attributeRuleMatches(op, c.values, [&](const std::string& key) {
    auto it = c.attrs.find(key);
    return it == c.attrs.end() ? json(nullptr) : it->second;
  });
}

std::string describe(const OperatorCase& c) {
  std::string s = std::string(c.op ? c.op : "<none>") + " [";
  if (c.values)
    for (const auto& v : *c.values) s += v + ",";
  s += "] attrs:";
  for (const auto& [k, v] : c.attrs) s += " " + k + "=" + v.dump();
  return s;
}

}  // namespace

TEST(AttributeRule, OperatorTable) {
  using V = std::vector<std::string>;
  const std::vector<OperatorCase> cases = {
      // numbers: the attribute's own number, or its text read strictly
      {"greater_than", V{"temp", "20"}, {{"temp", "21.5"}}, true},
      {"greater_than", V{"temp", "20"}, {{"temp", "warm"}}, false},
      {"greater_than", V{"temp", "20"}, {{"temp", 25}}, true},
      {"greater_than", V{"temp", "20"}, {{"temp", "1e2"}}, true},
      {"greater_than", V{"temp", "20"}, {{"temp", "nan"}}, false},
      {"greater_than", V{"temp", "20"}, {{"temp", "inf"}}, false},
      {"greater_than", V{"temp", "20"}, {{"temp", "0x30"}}, false},
      {"greater_than", V{"temp", "20"}, {{"temp", "21abc"}}, false},
      {"greater_than", V{"temp", "Infinity"}, {{"temp", "21"}}, false},
      {"greater_than", V{"temp", "20"}, {{"temp", " 21 "}}, true},
      {"Greater Than", V{"temp", "20"}, {{"temp", 20}}, false},
      {"less-than", V{"temp", "10"}, {{"temp", "5"}}, true},
      {"LESS_THAN", V{"temp", "10"}, {{"temp", 10.5}}, false},
      {"greater_than", V{"temp"}, {{"temp", 25}}, false},
      // between: both ends inclusive, two operands needed
      {"is between", V{"temp", "10", "20"}, {{"temp", 20}}, true},
      {"is_between", V{"temp", "10", "20"}, {{"temp", "10"}}, true},
      {"isbetween", V{"temp", "10", "20"}, {{"temp", 20.5}}, false},
      {"is between", V{"temp", "10"}, {{"temp", 15}}, false},
      {"is between", V{"temp", "10", "x"}, {{"temp", 15}}, false},
      // is / is not: exact text of the value, first operand only
      {"is", V{"room", "Lobby"}, {{"room", "lobby"}}, false},
      {"is", V{"room", "Lobby", "lobby"}, {{"room", "Lobby"}}, true},
      {"IS-NOT", V{"room", "Lobby"}, {{"room", "lobby"}}, true},
      {"Is Not", V{"room", "lobby"}, {{"room", "lobby"}}, false},
      {"is", V{"level", "5.0"}, {{"level", 5.0}}, true},
      {"is", V{"level", "5"}, {{"level", 5}}, true},
      {"is", V{"open", "true"}, {{"open", true}}, true},
      {"is", V{"room", "Lobby"}, {}, false},
      // contains
      {"contains", V{"room", "bb"}, {{"room", "lobby"}}, true},
      {"contains", V{"room", "BB"}, {{"room", "lobby"}}, false},
      {"not_contains", V{"room", "bb"}, {{"room", "lobby"}}, false},
      {"does not contain", V{"room", "xx"}, {{"room", "lobby"}}, true},
      // emptiness
      {"is_empty", V{"room"}, {}, true},
      {"is_empty", V{"room"}, {{"room", ""}}, true},
      {"is_empty", V{"room"}, {{"room", "x"}}, false},
      {"empty", V{"room"}, {{"room", false}}, false},
      {"not_empty", V{"room"}, {{"room", "x"}}, true},
      {"is not empty", V{"room"}, {{"room", ""}}, false},
      // unknown operators pass once the attribute is set and an operand is given
      {"frobnicate", V{"room", "x"}, {{"room", "lobby"}}, true},
      {"frobnicate", V{"room", "x"}, {}, false},
      {"frobnicate", V{"room"}, {{"room", "lobby"}}, false},
      {nullptr, V{"room", "x"}, {{"room", "lobby"}}, true},
      // no values at all
      {"is", std::nullopt, {}, true},
      {"is", V{}, {}, true},
      // the key is used verbatim
      {"is", V{" room", "lobby"}, {{"room", "lobby"}}, false},
      {"is", V{"Room", "lobby"}, {{"room", "lobby"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c), c.expected) << describe(c);
}

TEST(RestrictionRules, LogicOperator) {
  EXPECT_FALSE(lv::applyLogicOperator(std::string(" not "), true));
  EXPECT_TRUE(lv::applyLogicOperator(std::string("NoT"), false));
  EXPECT_TRUE(lv::applyLogicOperator(std::string("OR"), true));
  EXPECT_FALSE(lv::applyLogicOperator(std::string("AND"), false));
  EXPECT_TRUE(lv::applyLogicOperator(std::nullopt, true));
  EXPECT_TRUE(lv::applyLogicOperator(std::string("NOTE"), true));
}

TEST(RestrictionRules, TimeIsBetween) {
  auto at = [](int h, int m, int s = 0) { return lv::localTime(2025, 3, 1, h, m, s); };
  // across midnight
  EXPECT_TRUE(lv::timeIsBetween(at(22, 0), at(6, 0), at(23, 30)));
  EXPECT_TRUE(lv::timeIsBetween(at(22, 0), at(6, 0), at(5, 0)));
  EXPECT_TRUE(lv::timeIsBetween(at(22, 0), at(6, 0), at(6, 0)));
  EXPECT_FALSE(lv::timeIsBetween(at(22, 0), at(6, 0), at(12, 0)));
  // within one day, both ends inclusive
  EXPECT_TRUE(lv::timeIsBetween(at(9, 0), at(17, 0), at(17, 0)));
  EXPECT_TRUE(lv::timeIsBetween(at(9, 0), at(17, 0), at(9, 0)));
  EXPECT_FALSE(lv::timeIsBetween(at(9, 0), at(17, 0), at(17, 0, 1)));
  EXPECT_FALSE(lv::timeIsBetween(at(9, 0), at(17, 0), at(8, 59, 59)));
}

TEST(RestrictionRules, CalendarDays) {
  lvtest::TzGuard tz("XST-10");  // ten hours ahead of UTC
  const lv::WallTime march1 = lv::localTime(2025, 3, 1, 15, 0);
  const lv::WallTime lateMarch1 = lv::localTime(2025, 3, 1, 23, 59, 59);

  EXPECT_TRUE(lv::dateIsOneOf({"2025-03-01", "bad"}, march1));
  EXPECT_TRUE(lv::dateIsOneOf({"bad", " 2025-03-01T08:00:00 "}, lateMarch1));
  EXPECT_FALSE(lv::dateIsOneOf({"2025-03-02", "bad"}, march1));
  EXPECT_FALSE(lv::dateIsOneOf({}, march1));

  EXPECT_FALSE(lv::dateIsAfter("bad", march1));
  EXPECT_FALSE(lv::dateIsBefore("bad", march1));
  EXPECT_TRUE(lv::dateIsAfter("2025-02-28", march1));
  EXPECT_FALSE(lv::dateIsAfter("2025-03-01", lateMarch1));  // same day is not after
  EXPECT_TRUE(lv::dateIsBefore("2025-03-02", lateMarch1));
  EXPECT_FALSE(lv::dateIsBefore("2025-03-01", march1));

  // A zone names the UTC date of the instant: 20:00Z on 1 March is 06:00 on 2 March here.
  EXPECT_EQ(lv::ruleDay("2025-03-01T20:00:00Z"), lv::localTime(2025, 3, 1));
  EXPECT_EQ(lv::ruleDay("2025-03-01T20:00:00"), lv::localTime(2025, 3, 1));
  EXPECT_EQ(lv::ruleDay("2025-03-02T01:00:00+05:00"), lv::localTime(2025, 3, 1));
  EXPECT_EQ(lv::ruleDay("20250301"), lv::localTime(2025, 3, 1));
  EXPECT_EQ(lv::ruleDay("2025-0301"), std::nullopt);
  EXPECT_EQ(lv::ruleDay("2025-03-01T25:00"), std::nullopt);
  EXPECT_EQ(lv::_today(lateMarch1), lv::localTime(2025, 3, 1));
}
