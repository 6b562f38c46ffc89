// The preferences store: kinds kept apart, persistence, and torn files.
#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

TEST(PreferencesTest, KindsRemoveClearAndPersistence) {
  TempHome home;
  auto& p = Preferences::instance();
  p.setString("apiResponse", "{\"a\":1}");
  p.setInt("linux_mqtt_stuck_restart_at", 1800000000123LL);
  p.setBool("storeState", true);
  p.setStringList("tags", {"lobby", "floor 2"});
  EXPECT_EQ(p.getString("apiResponse"), "{\"a\":1}");
  EXPECT_EQ(p.getInt("linux_mqtt_stuck_restart_at"), 1800000000123LL);
  EXPECT_EQ(p.getBool("storeState"), true);
  EXPECT_EQ(p.getStringList("tags"), (std::vector<std::string>{"lobby", "floor 2"}));
  // A value is read only as the kind it was stored as.
  EXPECT_FALSE(p.getInt("apiResponse"));
  EXPECT_FALSE(p.getString("storeState"));
  EXPECT_FALSE(p.getBool("linux_mqtt_stuck_restart_at"));
  EXPECT_FALSE(p.getString("missing"));

  p.remove("storeState");
  EXPECT_FALSE(p.containsKey("storeState"));
  Preferences::resetForTests();  // as after a restart
  auto& reloaded = Preferences::instance();
  EXPECT_EQ(reloaded.getInt("linux_mqtt_stuck_restart_at"), 1800000000123LL);
  EXPECT_FALSE(reloaded.containsKey("storeState"));
  reloaded.clear();
  Preferences::resetForTests();
  EXPECT_FALSE(Preferences::instance().containsKey("apiResponse"));
  EXPECT_FALSE(fileExists(Preferences::instance().filePath() + ".tmp"));
}

TEST(PreferencesTest, ATornOrForeignFileGivesAnEmptyStoreAndALogLine) {
  for (std::string content : {std::string("{\"apiResponse\":\"abc"), std::string("[1,2,3]"), std::string("\x01\x02")}) {
    TempHome home;
    std::string path = Preferences::instance().filePath();
    makeDirs(parentDir(path));
    std::ofstream(path, std::ios::binary) << content;
    auto& p = Preferences::instance();
    EXPECT_FALSE(p.containsKey("apiResponse"));
    EXPECT_NE(readFileText(debugLogPath()).value_or("").find("[Preferences] unreadable store"), std::string::npos);
    p.setString("fresh", "value");
    Preferences::resetForTests();
    EXPECT_EQ(Preferences::instance().getString("fresh"), "value");
  }
}

}  // namespace
