// Small rules of device management: the interactivity gate's restriction groups, the hardware
// identity and the location agent's output.
#include <gtest/gtest.h>

#include "models/compaign_model.hpp"
#include "services/linux_hardware.hpp"
#include "services/linux_location.hpp"
#include "view_models/interactivity_gate.hpp"

namespace {

using lv::LinuxHardware;
using lv::LinuxLocation;
using nlohmann::json;

// Restrictions of type "pass" pass, every other type fails.
bool byType(const std::vector<lv::Restriction>& list) {
  for (const auto& r : list)
    if (r.type.value_or("") != "pass") return false;
  return true;
}

json restriction(const std::string& type, const std::string& op = "equal") { return json{{"type", type}, {"operator", op}, {"values", json::array()}}; }

json nested(int depth) {
  json group = {{"restrictions", json::array({restriction("pass")})}};
  for (int i = 0; i < depth; ++i) group = json{{"groups", json::array({group})}};
  return group;
}

TEST(InteractivityGate, RestrictionGroups) {
  struct Case {
    const char* what;
    json item;
    bool allowed;
  };
  std::vector<Case> cases = {
      {"no groups, no schedule", json::object(), true},
      {"empty group", json{{"restriction_groups", json::array({json::object()})}}, true},
      {"failing restriction", json{{"restriction_groups", json::array({json{{"restrictions", json::array({restriction("fail")})}}})}}, false},
      {"lower-case or", json{{"restriction_groups", json::array({json{{"operator", "or"}, {"restrictions", json::array({restriction("fail"), restriction("pass")})}}})}}, true},
      {"logic_operator OR", json{{"restriction_groups", json::array({json{{"logic_operator", "OR"}, {"restrictions", json::array({restriction("fail"), restriction("pass")})}}})}}, true},
      {"and by default", json{{"restriction_groups", json::array({json{{"restrictions", json::array({restriction("fail"), restriction("pass")})}}})}}, false},
      {"recurring operators pass unevaluated", json{{"restriction_groups", json::array({json{{"restrictions", json::array({restriction("fail", "Every_Hour")})}}})}}, true},
      {"ten levels deep", json{{"restriction_groups", json::array({nested(10)})}}, true},
      {"eleven levels deep", json{{"restriction_groups", json::array({nested(11)})}}, false},
      {"always play", json{{"schedule", {{"always_play", true}, {"restrictions", json::array({restriction("fail")})}}}}, true},
      {"schedule restrictions", json{{"schedule", {{"restrictions", json::array({restriction("fail")})}}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(lv::triggerItemAllowed(c.item, byType), c.allowed) << c.what;
}

TEST(InteractivityGate, MalformedEntriesCloseTheGate) {
  EXPECT_FALSE(lv::triggerItemAllowed(json{{"restriction_groups", json::array({"text"})}}, byType));
  EXPECT_THROW(lv::triggerItemAllowed(json{{"schedule", "daily"}}, byType), std::exception);
  EXPECT_THROW(lv::triggerItemAllowed(json{{"restriction_groups", 5}}, byType), std::exception);
}

TEST(Hardware, IdentityFromDeviceTreeOrFirmware) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(LinuxHardware::identify(std::string("Raspberry Pi 4 Model B Rev 1.4") + '\0', "", "ACME"),
            Pair("Raspberry Pi", "Raspberry Pi 4 Model B Rev 1.4"));
  EXPECT_EQ(LinuxHardware::identify("Radxa ROCK 5B", "", "ACME"), Pair("", "Radxa ROCK 5B"));
  EXPECT_EQ(LinuxHardware::identify("", "System Product Name\n", "To Be Filled By O.E.M."), Pair("", ""));
  EXPECT_EQ(LinuxHardware::identify("", "OptiPlex 7090\n", "Dell Inc.\n"), Pair("Dell Inc.", "OptiPlex 7090"));
  for (const char* placeholder : {"to be filled by oem", "Default string", "O.E.M.", "none", "Unknown", "Not Applicable"})
    EXPECT_EQ(LinuxHardware::_clean(placeholder), "") << placeholder;
}

TEST(Location, WhereAmIOutput) {
  auto paris = LinuxLocation::parseWhereAmI("Latitude:    48,85°\nLongitude:   2,35°\nAccuracy: 20 meters\n");
  ASSERT_TRUE(paris);
  EXPECT_DOUBLE_EQ(paris->latitude, 48.85);
  EXPECT_DOUBLE_EQ(paris->longitude, 2.35);
  auto last = LinuxLocation::parseWhereAmI("Latitude: 1.5\nLongitude: 2.5\nLatitude: -33.9\nLongitude: 151.2\n");
  ASSERT_TRUE(last);
  EXPECT_DOUBLE_EQ(last->latitude, -33.9);
  EXPECT_FALSE(LinuxLocation::parseWhereAmI("Latitude: 0.0\nLongitude: 0.0\n"));
  EXPECT_FALSE(LinuxLocation::parseWhereAmI("Latitude: 91\nLongitude: 10\n"));
  EXPECT_FALSE(LinuxLocation::parseWhereAmI("Latitude: 45\n"));
}

}  // namespace
