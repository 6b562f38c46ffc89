// Restriction lists: grouping, negation, each rule type at its boundaries and the trace lines.
#include <gtest/gtest.h>

#include "core/time_format.hpp"
#include "rotation_fixture.hpp"
#include "view_models/restriction_context.hpp"
#include "view_models/restriction_evaluation.hpp"

using lv::Restriction;
using lv::RestrictionList;
using Values = std::optional<std::vector<std::string>>;

namespace {

using Text = std::optional<std::string>;
using V = std::vector<std::string>;

Restriction rule(Text type, Text op, Values values, Text logic = std::nullopt) {
  Restriction r;
  r.type = std::move(type);
  r.operator_ = std::move(op);
  r.values = std::move(values);
  r.logic_operator = std::move(logic);
  return r;
}

class RestrictionTest : public ::testing::Test {
 protected:
  lvtest::TzGuard tz{lvtest::kBerlinRule};
  lvtest::TempHome home;
  lvtest::VirtualTime time;
  std::vector<std::string> tags;
  std::vector<std::string> names;
  std::optional<std::string> location;
  std::optional<double> latitude = 0.0;
  std::optional<double> longitude = 0.0;
  std::vector<std::string> attributeCalls;

  void SetUp() override { at(10, 0); }
  void at(int h, int m, int s = 0, int day = 15) { time.clock().setWall(lv::localTime(2027, 1, day, h, m, s)); }

  bool check(const RestrictionList& rules) {
    lv::RestrictionFacts facts{tags, names, location, latitude, longitude,
                               [this](const Text& op, const Values& values) {
                                 attributeCalls.push_back(op.value_or("null") + ":" + std::to_string(values->size()));
                                 return values->size() > 1 && (*values)[1] == "yes";
                               }};
    return lv::evaluateRestrictions(rules, facts, lv::Clock::instance().now());
  }
  bool check(const Restriction& r) { return check(RestrictionList{r}); }
  // The console output of one check.
  std::string printed(const Restriction& r, bool* result = nullptr) {
    testing::internal::CaptureStdout();
    bool ok = check(r);
    if (result) *result = ok;
    return testing::internal::GetCapturedStdout();
  }
};

const std::string kCyan = "\x1b[36m";
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

}  // namespace

TEST_F(RestrictionTest, EmptyUnknownAndMalformedListsAllowPlay) {
  EXPECT_TRUE(check(RestrictionList{}));
  EXPECT_TRUE(check(rule("weather", "is", V{"sunny"})));
  EXPECT_TRUE(check(rule(std::nullopt, "is", V{"x"})));
  EXPECT_TRUE(check(rule("player_tag", std::nullopt, V{"x"})));
  const std::string log = lvtest::debugLogText();
  EXPECT_NE(log.find("[MqttViewModel] checkRestrictions: none provided -> allowed"), std::string::npos);
  EXPECT_NE(log.find("checkRestrictions: unknown type 'weather' -> pass (not evaluated)"), std::string::npos);
  EXPECT_NE(log.find("checkRestrictions: malformed restriction (type=null operator=is) -> pass"), std::string::npos);
  EXPECT_NE(log.find("checkRestrictions: null/is/[x] -> PASS -> true (groups=1)"), std::string::npos);
}

TEST_F(RestrictionTest, GroupsOfAndedRules) {
  // (tag is lobby) or (time 09:00-17:00 and date on today)
  const RestrictionList rules = {rule("player_tag", "is", V{"lobby"}),
                                 rule("time", "is-between", V{"09:00", "17:00"}, "OR"),
                                 rule("date", "on", V{"2027-01-15"})};
  struct Case {
    bool tagged;
    int hour, day;
    bool expected;
  };
  for (const Case& c : {Case{true, 20, 15, true}, Case{false, 20, 15, false}, Case{false, 10, 15, true},
                        Case{false, 10, 16, false}, Case{true, 10, 16, true}}) {
    tags = c.tagged ? V{"Lobby"} : V{};
    at(c.hour, 0, 0, c.day);
    EXPECT_EQ(check(rules), c.expected) << c.tagged << " " << c.hour << " " << c.day;
  }
  EXPECT_NE(lvtest::debugLogText().find("checkRestrictions: player_tag/is/[lobby] -> FAIL | time/is-between/[09:00, "
                                        "17:00] -> PASS | date/on/[2027-01-15] -> FAIL -> false (groups=2)"),
            std::string::npos);
}

TEST_F(RestrictionTest, LogicOperatorSpellings) {
  const Restriction failing = rule("player_tag", "is", V{"lobby"});
  struct Case {
    Text logic;
    bool expected;
  };
  // A failing first rule, then a passing OS rule joined by the given logic operator.
  for (const Case& c : {Case{"OR", true}, Case{"or", true}, Case{" OR", false}, Case{"AND", false},
                        Case{std::nullopt, false}}) {
    EXPECT_EQ(check(RestrictionList{failing, rule("player_os", "is", V{"linux"}, c.logic)}), c.expected)
        << c.logic.value_or("null");
  }
  EXPECT_FALSE(check(rule("weather", "is", V{"x"}, "NOT")));        // passes unevaluated, then negated
  EXPECT_TRUE(check(rule("player_tag", "is", V{"lobby"}, " not ")));  // untagged: the tag rule fails
  EXPECT_FALSE(check(RestrictionList{rule("player_os", "is", V{"linux"}, "NOT")}));  // the first rule is negated too
  EXPECT_NE(lvtest::debugLogText().find("checkRestrictions: weather rule is negated (NOT): true -> false"),
            std::string::npos);
}

TEST_F(RestrictionTest, OperatorSpellings) {
  for (const char* op : {"Is Between", "is_between", "IS-BETWEEN", " isbetween "})
    EXPECT_EQ(lv::normalizeRestrictionOperator(std::string(op)), "is-between") << op;
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::string("Does Not Contain")), "not-contains");
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::string("Is_Not_Empty")), "not-empty");
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::string("ON")), "on");
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::string("is_inside_any")), "is-inside-any");
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::string("some_word")), "some-word");
  EXPECT_EQ(lv::normalizeRestrictionOperator(std::nullopt), "");
  // "between" is unknown: date and time rules fail, text rules pass.
  EXPECT_FALSE(check(rule("date", "between", V{"2027-01-01", "2027-01-31"})));
  EXPECT_FALSE(check(rule("time", "between", V{"09:00", "17:00"})));
  EXPECT_TRUE(check(rule("player_tag", "between", V{"a"})));
  EXPECT_NE(lvtest::debugLogText().find("checkRestrictions: player_tag has no handler for operator 'between' -> pass "
                                        "(not evaluated)"),
            std::string::npos);
}

TEST_F(RestrictionTest, TimeRulesAtTheirBoundaries) {
  struct Case {
    const char* op;
    V values;
    int h, m, s;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"is-between", {"09:00"}, 10, 0, 0, false},
      {"is-between", {"09:00", "17:00"}, 9, 0, 0, true},
      {"is-between", {"09:00", "17:00"}, 17, 0, 59, true},
      {"is-between", {"09:00", "17:00"}, 17, 1, 0, false},
      {"is-between", {"09:00", "17:00"}, 8, 59, 59, false},
      {"is-between", {"22:00", "06:00"}, 23, 59, 0, true},
      {"is-between", {"22:00", "06:00"}, 0, 30, 0, true},
      {"is-between", {"22:00", "06:00"}, 12, 0, 0, false},
      {"is-after", {"09:00"}, 9, 0, 0, true},
      {"is-after", {"09:00"}, 8, 59, 59, false},
      {"is-before", {"09:00"}, 9, 0, 0, false},
      {"is-before", {"09:00"}, 8, 59, 59, true},
      {"on", {"9:30:15"}, 9, 30, 40, true},
      {"on", {"9:30:15"}, 9, 31, 0, false},
      {"not-on", {"9:30:15"}, 9, 30, 0, true},
      {"not-on", {"09:30"}, 9, 30, 45, false},
      {"on", {"24:00"}, 0, 0, 0, true},  // carries into the next day's midnight: hour 0
      {"is-after", {"abc"}, 10, 0, 0, false},
      {"is-after", {"9:xx"}, 10, 0, 0, false},
      {"is-after", {}, 10, 0, 0, false},
      {"sometime", {"09:00"}, 10, 0, 0, false},
  };
  for (const Case& c : cases) {
    at(c.h, c.m, c.s);
    EXPECT_EQ(check(rule("time", c.op, c.values)), c.expected)
        << c.op << " " << (c.values.empty() ? "" : c.values[0]) << " at " << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(RestrictionTest, TimeRuleConsoleLines) {
  at(23, 59, 10);
  EXPECT_EQ(printed(rule("time", "Is Between", V{"22:00", "06:00"})),
            kCyan + "TIME_CHECK:: Checking time restriction - operator: is-between, values: [22:00, 06:00], current time: 23:59" +
                kReset + "\n" + kCyan + "TIME_CHECK:: is-between - start: 22:00, end: 6:00, current: 23:59, result: true" +
                kReset + "\n");
  at(9, 5);
  EXPECT_EQ(printed(rule("time", "on", V{"9:05"})),
            kCyan + "TIME_CHECK:: Checking time restriction - operator: on, values: [9:05], current time: 9:05" + kReset +
                "\n" + kCyan + "TIME_CHECK:: on - target: 09:05, current: 09:05, result: true" + kReset + "\n");
  std::string before = printed(rule("time", "is_before", V{"10:00"}));
  EXPECT_NE(before.find("\nTIME_CHECK:: is-before - target: 10:00, current: 9:05, result: true\n"), std::string::npos);
  EXPECT_NE(printed(rule("time", "is-after", V{"9:00"})).find(kCyan + "TIME_CHECK:: is-after - target: 9:00, current: 9:05, result: true" + kReset),
            std::string::npos);
  EXPECT_NE(printed(rule("time", "not-on", V{"9:00"})).find("\nTIME_CHECK:: not-on - target: 9:00, current: 9:05, result: true\n"),
            std::string::npos);
  EXPECT_EQ(printed(rule("time", "on", V{})), kRed + "TIME_CHECK:: No values provided for time restriction" + kReset + "\n");
  EXPECT_NE(printed(rule("time", "on", V{"nine"})).find("\nTIME_CHECK:: Error parsing time restriction: Invalid time format: nine\n"),
            std::string::npos);
  EXPECT_NE(printed(rule("time", "whenever", V{"9:00"})).find("\nTIME_CHECK:: Unknown time restriction operator: whenever\n"),
            std::string::npos);
  // A single value for is-between prints no result line.
  EXPECT_EQ(printed(rule("time", "is-between", V{"9:00"})).find("is-between - start"), std::string::npos);
}

TEST_F(RestrictionTest, DateRulesAtTheirBoundaries) {
  struct Case {
    const char* op;
    V values;
    bool expected;
  };
  // Today is Friday 15 January 2027.
  const std::vector<Case> cases = {
      {"is-between", {"2027-01-01", "2027-01-15"}, true},
      {"is-between", {"2027-01-15", "2027-01-31"}, true},
      {"is-between", {"2027-01-16", "2027-01-31"}, false},
      {"is-between", {"2027-01-01", "2027-01-14T23:59:59"}, false},
      {"is-between", {"2027-01-01"}, false},
      {"is-between", {" 2027-01-01", "2027-01-31"}, false},  // not trimmed: a parse error
      {"on", {" 2027-01-15"}, true},                          // trimmed
      {"on", {"2027-01-14", "bad", "2027-01-15"}, true},
      {"not-on", {"2027-01-15"}, false},
      {"not-on", {"2027-01-14"}, true},
      {"is-after", {"2027-01-14"}, true},
      {"is-after", {"2027-01-15"}, false},
      {"is-before", {"2027-01-16"}, true},
      {"is-before", {"2027-01-15T23:00:00"}, false},
      {"is-after", {"2027-01-14T23:30:00Z"}, true},  // the UTC date of the instant
      {"on", {}, false},
      {"someday", {"2027-01-15"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(rule("date", c.op, c.values)), c.expected) << c.op << " " << (c.values.empty() ? "" : c.values[0]);
  EXPECT_FALSE(check(rule("date", "on", std::nullopt)));
}

TEST_F(RestrictionTest, DateRuleConsoleLines) {
  EXPECT_EQ(printed(rule("date", "is between", V{"2027-01-01", "2027-01-31T10:00:00"})),
            "DATE_CHECK:: is-between - start: 2027-01-01, end: 2027-01-31, current: 2027-01-15, shouldPlay: true\n");
  EXPECT_EQ(printed(rule("date", "on", V{"2027-01-15", "2027-01-16"})),
            "DATE_CHECK:: on - targets: [2027-01-15, 2027-01-16], shouldPlay: true\n");
  EXPECT_EQ(printed(rule("date", "is-after", V{"2027-01-20"})),
            "DATE_CHECK:: is-after - target: 2027-01-20, shouldPlay: false\n");
  EXPECT_EQ(printed(rule("date", "is-before", V{"2027-01-20"})), "");
  EXPECT_EQ(printed(rule("date", "between", V{"2027-01-20"})), "Unknown date restriction operator: between\n");
  EXPECT_EQ(printed(rule("date", "is-between", V{" 2027-01-01", "2027-01-31"})),
            "Error parsing date restriction: Invalid date format:  2027-01-01\n");
}

TEST_F(RestrictionTest, TextRules) {
  tags = {" Lobby ", "Entrance"};
  names = {"Screen 12"};
  struct Case {
    const char* type;
    const char* op;
    Values values;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"player_os", "is", V{"linux"}, true},
      {"player_os", "is", V{"windows"}, false},
      {"player_os", "contains", V{"lin"}, true},
      {"player_os", "is not", V{"Linux"}, false},
      {"player_tag", "is", V{"lobby"}, true},
      {"player_tag", "is", V{"LOBBY", "hall"}, true},
      {"player_tag", "is-not", V{"hall"}, true},
      {"player_tag", "is-not", V{"entrance"}, false},
      {"player_tag", "contains", V{"trance"}, true},
      {"player_tag", "does_not_contain", V{"obb"}, false},
      {"player_tag", "is", V{" ", ""}, true},  // no values to compare: passes
      {"player_tag", "is", std::nullopt, true},
      {"player_tag", "empty", V{}, false},
      {"player_tag", "is_not_empty", V{}, true},
      {"player_name", "is", V{"screen 12"}, true},
      {"player_name", "contains", V{"13"}, false},
      {"player_name", "whatever", V{"13"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(check(rule(c.type, c.op, c.values)), c.expected) << c.type << " " << c.op;
  tags.clear();
  EXPECT_TRUE(check(rule("player_tag", "is empty", V{})));
  EXPECT_FALSE(check(rule("player_tag", "contains", V{"a"})));
}

TEST_F(RestrictionTest, AttributeRulesGoToTheStoreWithTheRawOperator) {
  EXPECT_TRUE(check(rule("player_attribute", "Is_Not", V{"floor", "yes"})));
  EXPECT_FALSE(check(rule("player_attribute", "is", V{"floor", "no"})));
  EXPECT_EQ(attributeCalls, (std::vector<std::string>{"Is_Not:2", "is:2"}));
}

TEST_F(RestrictionTest, LocationRules) {
  const V berlin = {"52.52", "13.405"};
  struct Case {
    const char* op;
    V values;
    std::optional<double> lat, lon;
    std::optional<std::string> place;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"is-inside", berlin, 0.0, 0.0, std::nullopt, true},               // not reported: passes unevaluated
      {"is-not-inside", berlin, 0.0, 0.0, std::nullopt, true},
      {"is-inside", berlin, std::nullopt, 13.0, std::nullopt, true},     // not a number
      {"is-inside", berlin, NAN, 13.405, std::nullopt, true},            // not finite
      {"is-inside", berlin, 52.52, 13.405, std::nullopt, true},
      {"is-not-inside", berlin, 52.52, 13.405, std::nullopt, false},
      {"is-inside", berlin, 52.5272, 13.405, std::nullopt, false},       // about 800 m north
      {"is-inside", {"52.52", "13.405", "1000"}, 52.5272, 13.405, std::nullopt, true},
      {"is-inside", {"52.52", "13.405", "wide"}, 52.5272, 13.405, std::nullopt, false},  // default 500 m
      {"anywhere", berlin, 52.52, 13.405, std::nullopt, true},           // unknown operators test "inside"
      {"is-inside", {"90", "180", "10"}, 90.0, 180.0, std::nullopt, true},  // bounds accepted
      // not coordinates: place names
      {"is-inside", {"91", "13.405"}, 52.52, 13.405, std::nullopt, true},
      {"is-inside", {"91", "13.405"}, 52.52, 13.405, "Berlin", false},
      {"is-inside", {"52.52", "181"}, 52.52, 13.405, "Berlin", false},
      {"is-inside", {"NaN", "13.405"}, 52.52, 13.405, "Berlin", false},
      {"is-inside", {"1e999", "13.405"}, 52.52, 13.405, "Berlin", false},
      {"is-inside", {"52.52", "Infinity"}, 52.52, 13.405, "Berlin", false},
      {"is-inside", {"Berlin"}, 0.0, 0.0, " berlin ", true},
      {"is-inside-any", {"Hamburg", " BERLIN"}, 0.0, 0.0, "Berlin", true},
      {"is-inside", {"MÜNCHEN"}, 0.0, 0.0, " München", true},  // names lowered beyond ASCII too
      {"is-not-inside", {"Berlin"}, 0.0, 0.0, "Berlin", false},
      {"is-not-inside-any", {"Hamburg"}, 0.0, 0.0, "Berlin", true},
      {"is-inside", {"Berlin"}, 0.0, 0.0, std::nullopt, true},           // no location name: unevaluated
      {"is-inside", {" "}, 0.0, 0.0, "Berlin", true},                    // no names
  };
  for (const Case& c : cases) {
    latitude = c.lat;
    longitude = c.lon;
    location = c.place;
    EXPECT_EQ(check(rule("location", c.op, c.values)), c.expected)
        << c.op << " " << c.values[0] << (c.values.size() > 1 ? "," + c.values[1] : "") << " place "
        << c.place.value_or("none");
  }
  const std::string log = lvtest::debugLogText();
  EXPECT_NE(log.find("checkRestrictions: location 801m from target, radius 500m -> inside=false"), std::string::npos);
  EXPECT_NE(log.find("checkRestrictions: location rule needs coordinates this device has not reported -> pass (not "
                     "evaluated)"),
            std::string::npos);
  EXPECT_NE(log.find("checkRestrictions: no location assigned to this player -> pass (not evaluated)"), std::string::npos);
}

TEST(RestrictionGeometry, CoordinatesAndDistance) {
  auto circle = lv::tryParseCoordinates({" 52.52 ", "13.405", " 250 "});
  ASSERT_TRUE(circle);
  EXPECT_DOUBLE_EQ(circle->latitude, 52.52);
  EXPECT_DOUBLE_EQ(circle->radius, 250);
  EXPECT_FALSE(lv::tryParseCoordinates({"52.52"}));
  EXPECT_FALSE(lv::tryParseCoordinates({"-90.5", "0"}));
  EXPECT_TRUE(lv::tryParseCoordinates({"-90", "-180"}));
  EXPECT_NEAR(lv::metresBetween(52.52, 13.405, 48.1372, 11.5756), 504200, 1000);  // Berlin - Munich
  EXPECT_NEAR(lv::metresBetween(0, 0, 0, 180), 20015087, 1);                      // half the equator
  EXPECT_EQ(lv::metresBetween(10, 20, 10, 20), 0);
}

TEST(RestrictionContext, TakenFromThePairingAnswer) {
  lvtest::TempHome home;
  std::vector<std::string> playerTags = {"old"}, cmsTags, playerNames = {"Old"};
  std::optional<std::string> playerId = "7", locationName = "Old place";
  std::vector<std::string> campaignTags;
  lv::RestrictionContextFields fields{playerTags, cmsTags, playerNames, playerId, locationName, campaignTags};

  auto coords = lv::captureRestrictionContext(
      lv::json::parse(R"({"data": {"tags": [{"name": "Lobby"}, {"title": "Hall"}, {"id": 3}, " ", 5],
                                   "id": 42, "name": " Screen 1 ", "locationName": " Berlin "},
                          "settings": {"latitude": 52.5, "longitude": 13.4}})"),
      fields);
  EXPECT_EQ(playerTags, (std::vector<std::string>{"Lobby", "Hall", "5"}));
  EXPECT_EQ(cmsTags, playerTags);
  EXPECT_EQ(playerId, "42");
  EXPECT_EQ(playerNames, (std::vector<std::string>{" Screen 1 "}));
  EXPECT_EQ(locationName, " Berlin ");
  ASSERT_TRUE(coords);
  EXPECT_EQ(*coords, std::make_pair(52.5, 13.4));
  EXPECT_NE(lvtest::debugLogText().find("restriction context: tags=[Lobby, Hall, 5] name=[ Screen 1 ] location= Berlin  "
                                        "os=linux"),
            std::string::npos);

  // A later answer replaces tags, names and location as a whole (the tags that the content's
  // campaigns carry stay joined after the CMS's); id stays when absent; 0/0 and texts are not
  // coordinates.
  campaignTags = {"b", "promo"};
  coords = lv::captureRestrictionContext(
      lv::json::parse(R"({"data": {"tags": "a, b ,,c", "name": "  ", "locationName": 3},
                          "settings": {"latitude": 0, "longitude": 0}})"),
      fields);
  EXPECT_EQ(playerTags, (std::vector<std::string>{"a", "b", "c", "promo"}));
  EXPECT_EQ(cmsTags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(playerId, "42");
  EXPECT_TRUE(playerNames.empty());
  EXPECT_FALSE(locationName);
  EXPECT_FALSE(coords);
  EXPECT_FALSE(lv::captureRestrictionContext(
      lv::json::parse(R"({"settings": {"latitude": "52.5", "longitude": 13.4}})"), fields));
  EXPECT_EQ(playerTags, (std::vector<std::string>{"a", "b", "c", "promo"}));  // no "data": kept
  EXPECT_TRUE(lv::asStringList(lv::json(5)).empty());
  EXPECT_TRUE(lv::asStringList(lv::json(nullptr)).empty());
}
