// The preferences store: kinds kept apart, persistence, and torn files.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "core/crypto.hpp"
#include "core/json_decoding.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/task.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

// What the main file holds for a long text: the name of its own file, and its length.
json storedFormOfLongText(const std::string& text) {
  return json{{"value_file", sha256Hex(text) + ".txt"}, {"bytes", text.size()}};
}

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

TEST(PreferencesTest, BothFilesHoldTheWholeStoreAsItStandsAfterEveryChange) {
  // Each value is encoded once per change and the file put together from those forms: after
  // overwrites, removals, a clear, a reload and values that need escaping, both files still
  // hold exactly the encoding of the whole store.
  TempHome home;
  auto& p = Preferences::instance();
  json expected = json::object();
  auto fileIsTheStore = [&](const char* step) {
    SCOPED_TRACE(step);
    p.flush();
    EXPECT_EQ(readFileText(p.filePath()), encodeJson(expected));
    EXPECT_EQ(readFileText(p.lastGoodCopyPath()), encodeJson(expected));
  };
  // A long text is named by its own file, which holds the text as it is.
  const std::string large(3 << 20, '"');
  p.setString("jsonObj", large);
  const std::string largeFile = sha256Hex(large) + ".txt";
  expected["jsonObj"] = storedFormOfLongText(large);
  p.setInt("b", 1);
  expected["b"] = 1;
  fileIsTheStore("set");
  EXPECT_EQ(readFileText(joinPath(p.valuesDir(), largeFile)), large);
  p.setString("jsonObj", "{\"a\":\"\xC3\xA9\\n\"}");
  expected["jsonObj"] = "{\"a\":\"\xC3\xA9\\n\"}";
  p.setStringList("a\"key", {"x", "y"});
  expected["a\"key"] = {"x", "y"};
  fileIsTheStore("overwritten");
  EXPECT_FALSE(fileExists(joinPath(p.valuesDir(), largeFile)));  // named by neither file any more
  p.remove("b");
  expected.erase("b");
  p.setBool("c", false);
  expected["c"] = false;
  fileIsTheStore("removed");
  Preferences::resetForTests();
  Preferences::instance().setInt("d", 4);
  expected["d"] = 4;
  fileIsTheStore("reloaded");
  p.clear();
  expected = json::object();
  p.setString("jsonObj", "after clear");
  expected["jsonObj"] = "after clear";
  fileIsTheStore("cleared");
}

// The files are written off the caller's thread: a read sees each change at once, and after a
// burst of changes behind a large value the files end as the newest store, not one in between.
TEST(PreferencesTest, ABurstOfChangesEndsAsTheNewestStoreInBothFiles) {
  TempHome home;
  auto& p = Preferences::instance();
  json expected = json::object();
  const std::string large(8 << 20, 'x');
  p.setString("jsonObj", large);
  expected["jsonObj"] = storedFormOfLongText(large);
  for (int i = 0; i < 200; ++i) {
    p.setInt("n", i);
    p.setString("key " + std::to_string(i % 7), std::to_string(i));
    expected["n"] = i;
    expected["key " + std::to_string(i % 7)] = std::to_string(i);
    ASSERT_EQ(p.getInt("n"), i);
  }
  p.remove("key 3");
  expected.erase("key 3");
  p.flush();
  EXPECT_EQ(readFileText(p.filePath()), encodeJson(expected));
  EXPECT_EQ(readFileText(p.lastGoodCopyPath()), encodeJson(expected));
  EXPECT_FALSE(fileExists(p.filePath() + ".tmp"));

  p.setString("owed", "right before a reader of the file");
  p.flush();
  EXPECT_NE(readFileText(p.filePath()).value_or("").find("right before a reader of the file"), std::string::npos);
}

// Changes made in one group reach the files in one write when the group ends (groups may
// nest): a process killed between them must not find one of them on disk without the other.
TEST(PreferencesTest, TheChangesOfAGroupReachTheFilesTogether) {
  TempHome home;
  auto& p = Preferences::instance();
  p.setString("before", "on disk");
  auto onDisk = [&](const char* key) {
    p.flush();
    auto store = parseJson(readFileText(p.filePath()).value_or(""));
    return store && store->contains(key);
  };
  {
    Preferences::ChangeGroup together(p);
    p.setString("jsonObj", "content");
    {
      Preferences::ChangeGroup inner(p);
      p.setString("owed", "its answer");
    }
    EXPECT_EQ(p.getString("owed"), "its answer");  // read at once
    EXPECT_FALSE(onDisk("jsonObj"));
    EXPECT_FALSE(onDisk("owed"));
    EXPECT_TRUE(onDisk("before"));
  }
  EXPECT_TRUE(onDisk("jsonObj"));
  EXPECT_TRUE(onDisk("owed"));
  // A group that changed nothing writes nothing, and later changes are written as before.
  { Preferences::ChangeGroup idle(p); }
  p.remove("before");
  EXPECT_FALSE(onDisk("before"));
}

// The child run of the test below: a large store changed, and the process ends at once.
constexpr const char* kPreferencesChildHome = "LUMENVIA_PREFERENCES_TEST_CHILD_HOME";

TEST(PreferencesTest, AProcessThatEndsRightAfterAChangeLeavesItOnDisk) {
  if (const char* childHome = std::getenv(kPreferencesChildHome)) {
    setenv("HOME", childHome, 1);
    Paths::reset();
    Preferences::instance().setString("jsonObj", std::string(16 << 20, 'y'));
    Preferences::instance().setString("linux_owed_content_answer", "owed");
    std::exit(0);
  }
  TempHome home;
  gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"),
                   const_cast<gchar*>("--gtest_filter=PreferencesTest.AProcessThatEndsRightAfterAChangeLeavesItOnDisk"),
                   nullptr};
  gchar** env = g_environ_setenv(g_get_environ(), kPreferencesChildHome, home.dir().c_str(), TRUE);
  gint status = -1;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, env, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr, &status,
                           &error))
      << (error ? error->message : "");
  g_strfreev(env);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
  for (const std::string& path : {Preferences::instance().filePath(), Preferences::instance().lastGoodCopyPath()}) {
    auto stored = readFileText(path);
    ASSERT_TRUE(stored.has_value()) << path;
    auto values = parseJson(*stored);
    ASSERT_TRUE(values.has_value()) << path;
    EXPECT_EQ((*values)["linux_owed_content_answer"], "owed") << path;
    EXPECT_EQ((*values)["jsonObj"]["bytes"], std::size_t{16} << 20) << path;
  }
  Preferences::resetForTests();
  EXPECT_EQ(Preferences::instance().getString("jsonObj"), std::string(16 << 20, 'y'));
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

// The store as a previous run left it, then its main file damaged in one of the ways a disk or a
// power cut damages files: the last good copy beside it brings every value back, and the log
// says which copy was read.
TEST(PreferencesTest, ADamagedFileIsReadFromItsLastGoodCopy) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const std::vector<Case> cases = {
      {"truncated", [](const std::string& path) { ::truncate(path.c_str(), fileSize(path) / 2); }},
      {"random bytes", [](const std::string& path) { std::ofstream(path, std::ios::binary) << "\x93\x11{\xfe\x02"; }},
      {"empty", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }},
      {"missing", [](const std::string& path) { removeFile(path); }},
  };
  for (const Case& c : cases) {
    TempHome home;
    auto& p = Preferences::instance();
    p.setString("apiResponse", "{\"player_code\":\"ABC123\",\"paired\":true}");
    p.setBool("storeState", true);
    p.setStringList("tags", {"lobby"});
    const std::string path = p.filePath();
    p.flush();
    c.damage(path);
    Preferences::resetForTests();  // as after a restart
    auto& reloaded = Preferences::instance();
    EXPECT_EQ(reloaded.getString("apiResponse"), "{\"player_code\":\"ABC123\",\"paired\":true}") << c.name;
    EXPECT_EQ(reloaded.getBool("storeState"), true) << c.name;
    EXPECT_EQ(reloaded.getStringList("tags"), std::vector<std::string>{"lobby"}) << c.name;
    std::string log = readFileText(debugLogPath()).value_or("");
    EXPECT_NE(log.find("read its last good copy " + reloaded.lastGoodCopyPath()), std::string::npos) << c.name << log;
    // The main file is whole again.
    Preferences::resetForTests();
    EXPECT_EQ(Preferences::instance().getBool("storeState"), true) << c.name;
  }

  // Both damaged: an empty store, and the log says so.
  TempHome home;
  Preferences::instance().setBool("storeState", true);
  Preferences::instance().flush();
  std::ofstream(Preferences::instance().filePath(), std::ios::trunc) << "{\"storeState\":tr";
  std::ofstream(Preferences::instance().lastGoodCopyPath(), std::ios::trunc) << "[]";
  Preferences::resetForTests();
  EXPECT_FALSE(Preferences::instance().containsKey("storeState"));
  EXPECT_NE(readFileText(debugLogPath()).value_or("").find("and no readable last good copy: starting empty"),
            std::string::npos);
}

TEST(PreferencesTest, AnUnreadableValueIsRemovedWithOneLogLine) {
  TempHome home;
  auto& p = Preferences::instance();
  p.setString("jsonObj", "{\"action\":\"publish_camp");
  p.removeUnreadable("jsonObj");
  p.removeUnreadable("jsonObj");  // gone already: nothing more to say
  Preferences::resetForTests();
  EXPECT_FALSE(Preferences::instance().containsKey("jsonObj"));
  std::string log = readFileText(debugLogPath()).value_or("");
  const std::string line = "[Preferences] removed the unreadable stored value of 'jsonObj'";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

TEST(PreferencesTest, AKeySetAsAnotherHoldsItsValueOnDiskAndStaysWhenTheOtherChanges) {
  TempHome home;
  auto& p = Preferences::instance();
  EXPECT_TRUE(p.holdSameValue("jsonObj", "last_publish_campaign_payload"));  // neither holds anything
  std::string text(4u << 20, 'x');
  p.setString("jsonObj", std::move(text));
  EXPECT_FALSE(p.holdSameValue("jsonObj", "last_publish_campaign_payload"));
  p.setSameAs("last_publish_campaign_payload", "jsonObj");
  EXPECT_TRUE(p.holdSameValue("jsonObj", "last_publish_campaign_payload"));
  p.setString("other", std::string(4u << 20, 'x'));  // equal, though not shared
  EXPECT_TRUE(p.holdSameValue("other", "jsonObj"));

  p.setString("jsonObj", "{\"sync_id\":\"newer\"}");
  EXPECT_FALSE(p.holdSameValue("jsonObj", "last_publish_campaign_payload"));
  EXPECT_EQ(p.getString("last_publish_campaign_payload"), std::string(4u << 20, 'x'));
  p.setSameAs("other", "missing");  // a key set as nothing holds nothing
  EXPECT_FALSE(p.containsKey("other"));

  Preferences::resetForTests();
  EXPECT_EQ(Preferences::instance().getString("jsonObj"), "{\"sync_id\":\"newer\"}");
  EXPECT_EQ(Preferences::instance().getString("last_publish_campaign_payload"), std::string(4u << 20, 'x'));
  EXPECT_FALSE(Preferences::instance().containsKey("other"));
}

// Names of the files in the values folder.
std::vector<std::string> valueFiles() {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(Preferences::instance().valuesDir().c_str(), 0, nullptr);
  if (!dir) return names;
  while (const char* name = g_dir_read_name(dir)) names.push_back(name);
  g_dir_close(dir);
  return names;
}

// The stored content and the last payload share one text of tens of MiB: it is on disk once,
// beside a main file of a few hundred bytes, and reads back shared; a newer text and the older
// one a key still holds are two files, and a file no key names goes.
TEST(PreferencesTest, ALongTextIsKeptOnceInAFileOfItsOwnAndReadBackShared) {
  TempHome home;
  auto& p = Preferences::instance();
  const std::string campaign = "{\"action\":\"publish_campaign\",\"name\":\"" + std::string(20u << 20, 'n') + "\"}";
  p.setString("jsonObj", std::string(campaign));
  p.setSameAs("last_publish_campaign_payload", "jsonObj");
  p.setBool("storeState", true);
  p.flush();
  EXPECT_LT(fileSize(p.filePath()), 1024);
  EXPECT_EQ(valueFiles().size(), 1u);
  Preferences::resetForTests();
  auto& reloaded = Preferences::instance();
  EXPECT_EQ(reloaded.getString("jsonObj"), campaign);
  EXPECT_TRUE(reloaded.holdSameValue("jsonObj", "last_publish_campaign_payload"));
  EXPECT_EQ(reloaded.getBool("storeState"), true);

  reloaded.setString("jsonObj", std::string(100000, 'z'));
  reloaded.flush();
  EXPECT_EQ(valueFiles().size(), 2u);
  reloaded.remove("last_publish_campaign_payload");
  reloaded.flush();
  EXPECT_EQ(valueFiles().size(), 1u);
  Preferences::resetForTests();
  EXPECT_EQ(Preferences::instance().getString("jsonObj"), std::string(100000, 'z'));
}

// A value file cut short, emptied, overwritten or gone: that value counts as absent, with a log
// line, and every other value is kept; the next write no longer names it.
TEST(PreferencesTest, AValueWhoseOwnFileIsDamagedCountsAsAbsentAndTheRestIsKept) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const std::vector<Case> cases = {
      {"truncated", [](const std::string& path) { ::truncate(path.c_str(), fileSize(path) / 2); }},
      {"empty", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }},
      {"other bytes of the same length",
       [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(fileSize(path), 'q'); }},
      {"missing", [](const std::string& path) { removeFile(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    auto& p = Preferences::instance();
    p.setString("jsonObj", std::string(1u << 20, 'c'));
    p.setString("apiResponse", "{\"player_code\":\"ABC123\"}");
    p.flush();
    ASSERT_EQ(valueFiles().size(), 1u);
    c.damage(joinPath(p.valuesDir(), valueFiles()[0]));
    Preferences::resetForTests();
    auto& reloaded = Preferences::instance();
    EXPECT_FALSE(reloaded.containsKey("jsonObj"));
    EXPECT_EQ(reloaded.getString("apiResponse"), "{\"player_code\":\"ABC123\"}");
    EXPECT_NE(readFileText(debugLogPath()).value_or("").find("the stored value of 'jsonObj' names a file of its own"),
              std::string::npos);
    reloaded.flush();
    EXPECT_EQ(readFileText(reloaded.filePath()).value_or("").find("value_file"), std::string::npos);
  }
}

// A store an earlier version wrote, long texts inside it and longer than any JSON text the player
// reads from outside: read whole, off the main loop at the start, and its long texts moved out to
// files of their own at the next write. A text longer than the store can read back is refused.
TEST(PreferencesTest, AnOlderStoreWithLongTextsInsideIsReadOffTheLoopAndALongerTextIsRefused) {
  TempHome home;
  const std::string campaign = "{\"action\":\"publish_campaign\",\"n\":\"" + std::string(33u << 20, 'x') + "\"}";
  {
    json older = {{"jsonObj", campaign}, {"last_publish_campaign_payload", campaign}, {"storeState", true}};
    const std::string text = older.dump();
    ASSERT_GT(text.size(), kJsonTextLimit);
    const std::string path = Preferences::instance().filePath();
    makeDirs(parentDir(path));
    std::ofstream(path, std::ios::binary) << text;
  }
  Preferences::resetForTests();
  auto& p = Preferences::instance();
  Future<void> loading = p.loadOffLoop();
  EXPECT_FALSE(loading.isDone());  // the files are read on a worker
  ASSERT_TRUE(runLoopUntil([&] { return loading.isDone(); }, 60000));
  EXPECT_EQ(p.getString("jsonObj"), campaign);
  EXPECT_EQ(p.getBool("storeState"), true);
  p.setInt("later", 1);
  p.flush();
  EXPECT_LT(fileSize(p.filePath()), 1024);
  Preferences::resetForTests();
  EXPECT_EQ(Preferences::instance().getString("last_publish_campaign_payload"), campaign);

  EXPECT_THROW(Preferences::instance().setString("jsonObj", std::string(kLargestStoredText + 1, 'x')),
               std::length_error);
  EXPECT_EQ(Preferences::instance().getString("jsonObj"), campaign);
}

}  // namespace
