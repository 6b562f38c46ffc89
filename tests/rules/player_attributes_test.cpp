#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "services/player_attributes.hpp"
#include "support/file_renames.hpp"
#include "support/temp_home.hpp"

using lv::json;
using lv::ordered_json;
using lv::PlayerAttributes;

namespace {

json cmsEntry(const json& value, const std::string& updatedAt, std::optional<std::string> source = std::nullopt) {
  json e = {{"value", value}, {"updated_at", updatedAt}};
  if (source) e["source"] = *source;
  return e;
}

json cmsUpdate(const std::string& key, const json& entry) { return json{{"attrs", {{key, entry}}}}; }

class PlayerAttributesTest : public ::testing::Test {
 protected:
  std::string filePath() const { return home.path(".local/share/lumenvia-player/attrs.json"); }
  // The file once the saves started so far have finished (they run beside the main loop).
  std::optional<json> fileJson() const {
    lvtest::runTask(lv::settle(store.idle()));
    auto text = lv::readFileText(filePath());
    if (!text) return std::nullopt;
    return lv::parseJson(*text);
  }
  void writeFile(const std::string& text) {
    lv::makeDirs(lv::parentDir(filePath()));
    std::ofstream(filePath()) << text;
  }
  void loadNow(PlayerAttributes& store) { lvtest::runTask(lv::settle(store.load())); }

  lvtest::TempHome home;
  lvtest::VirtualTime time;  // page writes take their time from the clock
  PlayerAttributes store;
};

}  // namespace

TEST_F(PlayerAttributesTest, KeyPatternBoundaries) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a", true},           {std::string(64, 'k'), true}, {std::string(65, 'k'), false},
      {"temp_2", true},      {"Temp", false},               {"tEmp", false},
      {"2temp", false},      {"_temp", false},              {"", false},
      {"te-mp", false},      {"te mp", false},              {"t\xC3\xA9", false},
      {"temp\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key \"" + c.key + "\"");
    EXPECT_EQ(PlayerAttributes::keyMatches(c.key), c.accepted);
    json values = {{c.key, "x"}};
    EXPECT_EQ(store.setFromPlugin("plugin-1", values).contains(c.key), c.accepted);
    EXPECT_EQ(store.applyFromCms(cmsUpdate(c.key, cmsEntry("y", "2030-01-01T00:00:00Z"))), c.accepted);
  }
}

TEST_F(PlayerAttributesTest, AcceptsOnlyPlainValuesAndCutsLongTexts) {
  const std::string euro = "\xE2\x82\xAC";          // one UTF-16 unit, three bytes
  const std::string smile = "\xF0\x9F\x98\x80";     // two UTF-16 units, four bytes
  json values = {{"n", nullptr},
                 {"list", json::array({1})},
                 {"obj", json::object()},
                 {"num", 21.5},
                 {"flag", true},
                 {"long", std::string(501, 'x')},
                 {"euros", std::string(499, 'x') + euro + euro},
                 {"smile", std::string(499, 'x') + smile}};
  auto stored = store.setFromPlugin("app:page-1", values);
  EXPECT_FALSE(stored.contains("n"));
  EXPECT_FALSE(stored.contains("list"));
  EXPECT_FALSE(stored.contains("obj"));
  EXPECT_EQ(stored["num"], 21.5);
  EXPECT_EQ(stored["flag"], true);
  EXPECT_EQ(stored["long"], std::string(500, 'x'));
  EXPECT_EQ(stored["euros"], std::string(499, 'x') + euro);
  EXPECT_EQ(stored["smile"], std::string(499, 'x'));  // the pair is not split
  EXPECT_EQ(store.find("long")->value, std::string(500, 'x'));
  EXPECT_EQ(store.find("long")->source, "app:page-1");

  // CMS texts are cut the same way.
  store.applyFromCms(cmsUpdate("cms_long", cmsEntry(std::string(600, 'y'), "2030-01-01T00:00:00Z")));
  EXPECT_EQ(store.find("cms_long")->value, std::string(500, 'y'));
}

TEST_F(PlayerAttributesTest, CmsWritesWinOnlyWhenLater) {
  loadNow(store);
  EXPECT_TRUE(store.applyFromCms(cmsUpdate("room", cmsEntry("lobby", "2025-03-01T12:34:56.789Z"))));
  EXPECT_EQ(store.find("room")->source, "manual");
  EXPECT_FALSE(store.applyFromCms(cmsUpdate("room", cmsEntry("hall", "2025-03-01T12:34:56.789Z", "cms"))));
  EXPECT_EQ(store.find("room")->value, "lobby");
  EXPECT_TRUE(store.applyFromCms(cmsUpdate("room", cmsEntry("hall", "2025-03-01T12:34:56.789001Z", "cms"))));
  EXPECT_EQ(store.find("room")->value, "hall");
  EXPECT_EQ(store.find("room")->source, "cms");
  EXPECT_EQ((*fileJson())["room"], json::parse(R"({"value":"hall","updated_at":"2025-03-01T12:34:56.789001Z",)"
                                               R"("source":"cms"})"));

  // A page write replaces even a later CMS value; an older CMS entry then loses to the page write.
  store.applyFromCms(cmsUpdate("temp", cmsEntry("cms-future", "2040-01-01T00:00:00Z")));
  EXPECT_EQ(store.setFromPlugin("app:p1", json{{"temp", 19}})["temp"], 19);
  EXPECT_EQ(store.find("temp")->updated_at, time.clock().now());
  auto pageTime = lv::isoUtcMillis(time.clock().now() - std::chrono::seconds(1));
  EXPECT_FALSE(store.applyFromCms(cmsUpdate("temp", cmsEntry("cms-older", pageTime))));
  EXPECT_EQ(store.find("temp")->value, 19);

  // Bad entries are skipped one by one; the rest applies.
  json mixed = {{"attrs",
                 {{"good", cmsEntry("yes", "2030-01-01")},
                  {"Bad", cmsEntry("no", "2030-01-01")},
                  {"list", cmsEntry(json::array(), "2030-01-01")},
                  {"when", cmsEntry("no", "yesterday")},
                  {"none", json{{"value", "no"}}}}}};
  EXPECT_TRUE(store.applyFromCms(mixed));
  EXPECT_EQ(store.find("good")->value, "yes");
  EXPECT_EQ(store.find("list"), nullptr);
  EXPECT_EQ(store.find("when"), nullptr);
  EXPECT_EQ(store.find("none"), nullptr);
  EXPECT_FALSE(store.applyFromCms(json::array()));
}

TEST_F(PlayerAttributesTest, RemovalsWinOverAttrsAndReportChanges) {
  loadNow(store);
  store.applyFromCms(cmsUpdate("a", cmsEntry(1, "2030-01-01T00:00:00Z")));
  json both = {{"attrs", {{"b", cmsEntry(2, "2030-01-01T00:00:00Z")}}}, {"removed", {"a", "b", 7}}};
  EXPECT_TRUE(store.applyFromCms(both));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(store.applyFromCms(json{{"removed", {"a"}}}));
  EXPECT_EQ(*fileJson(), json::object());
}

TEST_F(PlayerAttributesTest, EvictsTheOldestAtTheHundredAndFirstKey) {
  json attrs = json::object();
  for (int i = 0; i < 100; ++i) {
    // k37 is the oldest; the others are a minute apart.
    int minute = i == 37 ? 0 : i + 1;
    char when[40];
    std::snprintf(when, sizeof when, "2020-01-01T%02d:%02d:00Z", minute / 60, minute % 60);
    attrs["k" + std::to_string(i)] = cmsEntry(i, when);
  }
  store.applyFromCms(json{{"attrs", attrs}});
  ASSERT_EQ(store.size(), 100u);
  store.setFromPlugin("plugin-1", json{{"newest", 1}});
  EXPECT_EQ(store.size(), 100u);
  EXPECT_EQ(store.find("k37"), nullptr);
  EXPECT_NE(store.find("k0"), nullptr);
  EXPECT_NE(store.find("newest"), nullptr);
  // The keys before the dropped one keep their places and names.
  const auto kept = store.attributes();
  EXPECT_EQ(kept.front().first, "k0");
  EXPECT_EQ(kept.back().first, "newest");
}

TEST_F(PlayerAttributesTest, KeepsStoreOrderAndMatchesRules) {
  store.setFromPlugin("p", json{{"zeta", "1"}});
  store.setFromPlugin("p", json{{"alpha", "2"}});
  store.setFromPlugin("p", json{{"zeta", "3"}});  // a replaced value keeps its place
  EXPECT_EQ(store.plainValues().dump(), R"({"zeta":"3","alpha":"2"})");

  using V = std::vector<std::string>;
  store.setFromPlugin("p", json{{"temp", "21.5"}});
  EXPECT_TRUE(store.matches(std::string("greater_than"), V{"temp", "20"}));
  EXPECT_FALSE(store.matches(std::string("greater_than"), V{"absent", "20"}));
  EXPECT_TRUE(store.matches(std::string("is_empty"), V{"absent"}));
  EXPECT_TRUE(store.matches(std::string("is"), std::nullopt));
}

TEST_F(PlayerAttributesTest, ListenersHearEveryChangeAndSurviveAThrowingOne) {
  int first = 0, second = 0;
  store.addListener([&] {
    ++first;
    throw std::runtime_error("listener failed");
  });
  store.addListener([&] { ++second; });
  store.setFromPlugin("p", json{{"a", 1}});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  store.setFromPlugin("p", json{{"Bad", 1}});  // nothing accepted: no call
  store.applyFromCms(cmsUpdate("a", cmsEntry(2, "1990-01-01T00:00:00Z")));  // older: no call
  EXPECT_EQ(second, 1);
  store.clear();
  EXPECT_EQ(second, 2);
  store.clear();  // already empty
  EXPECT_EQ(second, 2);
}

TEST_F(PlayerAttributesTest, WritesBeforeTheFirstLoadStayInMemoryOnly) {
  store.setFromPlugin("p", json{{"early", 1}});
  EXPECT_FALSE(store.directory().has_value());
  EXPECT_FALSE(lv::fileExists(filePath()));
  EXPECT_EQ(store.find("early")->value, 1);
}

TEST_F(PlayerAttributesTest, PersistsAndLoadsInStoreOrder) {
  loadNow(store);
  EXPECT_EQ(*store.directory(), lv::Paths::get().stateDir);
  store.applyFromCms(cmsUpdate("zone", cmsEntry("north", "2025-03-01T12:34:56.789Z", "cms")));
  store.setFromPlugin("plugin-9", json{{"count", 3}});
  store.setFromPlugin("plugin-9", json{{"ratio", 0.5}});
  lvtest::runTask(lv::settle(store.idle()));
  EXPECT_FALSE(lv::fileExists(filePath() + ".part"));

  PlayerAttributes reloaded;
  loadNow(reloaded);
  EXPECT_TRUE(reloaded.loaded());
  EXPECT_EQ(reloaded.plainValues().dump(), R"({"zone":"north","count":3,"ratio":0.5})");
  EXPECT_EQ(reloaded.find("zone")->updated_at, store.find("zone")->updated_at);
  EXPECT_EQ(reloaded.find("count")->updated_at, store.find("count")->updated_at);
  EXPECT_EQ(reloaded.find("count")->source, "plugin-9");

  store.clear();
  EXPECT_EQ(*fileJson(), json::object());
}

TEST_F(PlayerAttributesTest, LoadSkipsBadEntriesAndIgnoresABrokenFile) {
  writeFile(R"({"ok": {"value": "v", "updated_at": "2025-03-01T00:00:00Z"},
                "Bad": {"value": "v", "updated_at": "2025-03-01T00:00:00Z"},
                "nul": {"value": null, "updated_at": "2025-03-01T00:00:00Z"},
                "when": {"value": "v", "updated_at": "soon"}})");
  loadNow(store);
  EXPECT_EQ(store.plainValues().dump(), R"({"ok":"v"})");
  EXPECT_EQ(store.find("ok")->source, "manual");

  writeFile("{ broken");
  PlayerAttributes other;
  loadNow(other);
  EXPECT_TRUE(other.loaded());
  EXPECT_EQ(other.size(), 0u);
  // Only the first load reads: a repaired file is not read again during the run.
  writeFile(R"({"ok": {"value": "v", "updated_at": "2025-03-01T00:00:00Z"}})");
  loadNow(other);
  EXPECT_EQ(other.size(), 0u);
}

// A file of tens of MB, as the player never writes one: read on a worker thread, and of its
// 200,000 entries the store takes the hundred newest, as its cap would keep them.
TEST_F(PlayerAttributesTest, AHugeFileIsReadOffTheLoopAndOnlyTheNewestItKeepsAreTaken) {
  std::string text = "{";
  for (int n = 0; n < 200000; ++n) {
    char entry[128];
    std::snprintf(entry, sizeof entry, "%s\"k%d\":{\"value\":\"v%d\",\"updated_at\":\"%s\"}", n ? "," : "", n,
                  n, n % 2000 == 0 ? "2030-01-01T00:00:00Z" : "2001-01-01T00:00:00Z");
    text += entry;
  }
  writeFile(text + "}");
  lv::Future<void> loading = store.load();
  EXPECT_FALSE(loading.isDone());
  loadNow(store);
  ASSERT_EQ(store.size(), PlayerAttributes::maxAttributes);
  for (int n = 0; n < 200000; n += 2000) EXPECT_TRUE(store.find("k" + std::to_string(n))) << n;
}

TEST_F(PlayerAttributesTest, ChangesBeforeTheFirstLoadAreNotUndoneByTheFile) {
  writeFile(R"({"room": {"value": "old", "updated_at": "2025-03-01T00:00:00Z"},
                "kept": {"value": "file", "updated_at": "2025-03-01T00:00:00Z"},
                "gone": {"value": "file", "updated_at": "2025-03-01T00:00:00Z"},
                "later": {"value": "file", "updated_at": "2035-03-01T00:00:00Z"}})");
  store.setFromPlugin("p", json{{"room", "new"}});
  store.applyFromCms(json{{"attrs", {{"later", cmsEntry("cms", "2030-01-01T00:00:00Z")}}}, {"removed", {"gone"}}});
  loadNow(store);
  EXPECT_EQ(store.find("room")->value, "new");
  EXPECT_EQ(store.find("gone"), nullptr);
  EXPECT_EQ(store.find("kept")->value, "file");
  EXPECT_EQ(store.find("later")->value, "file");  // the file's value is the later one
  lvtest::runTask(lv::settle(store.idle()));
  auto onDisk = *fileJson();
  EXPECT_EQ(onDisk["room"]["value"], "new");
  EXPECT_FALSE(onDisk.contains("gone"));

  // A deletion of everything before the load keeps the file's attributes away too.
  PlayerAttributes cleared;
  cleared.clear();
  loadNow(cleared);
  EXPECT_EQ(cleared.size(), 0u);
  lvtest::runTask(lv::settle(cleared.idle()));
  EXPECT_EQ(*fileJson(), json::object());
}

TEST_F(PlayerAttributesTest, BackToBackSavesLeaveTheLastStateOnDisk) {
  loadNow(store);
  for (int i = 0; i < 200; ++i) {
    store.setFromPlugin("p", json{{"k" + std::to_string(i % 120), i}});
    if (i % 7 == 0) store.applyFromCms(json{{"removed", {"k" + std::to_string(i % 50)}}});
  }
  lvtest::runTask(lv::settle(store.idle()));
  auto onDisk = *fileJson();
  json expected = json::object();
  for (const auto& [key, attr] : store.attributes()) expected[key] = json(attr.toJson());
  EXPECT_EQ(onDisk, expected);
  EXPECT_EQ(onDisk.size(), store.size());
}

// A page that writes thousands of attributes in one go costs a write or two of the file, not one
// per attribute, and the file still ends with the last state.
TEST_F(PlayerAttributesTest, ABurstOfWritesSavesTheFileOnceOrTwice) {
  loadNow(store);
  lvtest::runTask(lv::settle(store.idle()));
  const std::string part = filePath() + ".part";
  lvtest::FileRenames saves(lv::parentDir(filePath()), "attrs.json");
  for (int i = 0; i < 2000; ++i) store.setFromPlugin("app:flood", json{{"k" + std::to_string(i % 90), i}});
  lvtest::runTask(lv::settle(store.idle()));
  lvtest::runLoopUntil([] { return false; }, 300);  // the monitor reports what happened
  EXPECT_GE(saves.count(), 1);
  EXPECT_LE(saves.count(), 2);
  EXPECT_EQ((*fileJson())["k89"]["value"], 1979);
  EXPECT_FALSE(lv::fileExists(part));
}

namespace {
// "n00000", "n00001", ...: names in the order a JSON object keeps them.
std::string numbered(char letter, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%05d", letter, n);
  return name;
}

std::vector<std::string> storeKeys(const PlayerAttributes& store) {
  std::vector<std::string> keys;
  for (const auto& [key, attribute] : store.attributes()) keys.push_back(key);
  return keys;
}
}  // namespace

// One write of more keys than the store keeps: its records share one time, so the oldest records
// go first, then those of the write in their order, and the write is reported whole.
TEST_F(PlayerAttributesTest, AWriteOfMoreKeysThanTheStoreKeepsKeepsItsLastKeys) {
  struct Case {
    int olderKeys;  // held before the write, of an earlier time: "c00000", ...
    int newKeys;    // the write's: "n00000", ...
    int firstOlderKept, firstNewKept;
  } cases[] = {{0, 100, 0, 0}, {0, 101, 0, 1}, {0, 150, 0, 50}, {60, 70, 30, 0}, {60, 130, 60, 30}, {99, 2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("older " + std::to_string(c.olderKeys) + ", new " + std::to_string(c.newKeys));
    store.clear();
    json older = json::object();
    for (int i = 0; i < c.olderKeys; ++i) older[numbered('c', i)] = cmsEntry(i, "2020-01-01T00:00:00Z");
    store.applyFromCms(json{{"attrs", older}});
    json write = json::object();
    for (int i = 0; i < c.newKeys; ++i) write[numbered('n', i)] = i;
    ordered_json accepted = store.setFromPlugin("app:wide", write);
    EXPECT_EQ(accepted.size(), static_cast<size_t>(c.newKeys)) << "every accepted key is reported";
    std::vector<std::string> expected;
    for (int i = c.firstOlderKept; i < c.olderKeys; ++i) expected.push_back(numbered('c', i));
    for (int i = c.firstNewKept; i < c.newKeys; ++i) expected.push_back(numbered('n', i));
    EXPECT_EQ(storeKeys(store), expected);
    for (int i = c.firstNewKept; i < c.newKeys; ++i) EXPECT_EQ(store.find(numbered('n', i))->value, i);
  }
}

// Keys the store holds keep their places when the write replaces them, and a record of a later
// time than the write's outlives all of the write's.
TEST_F(PlayerAttributesTest, AWriteOfManyKeysReplacesHeldKeysInPlaceBeforeTheCut) {
  store.applyFromCms(json{{"attrs", {{"old_a", cmsEntry(1, "2020-01-01T00:00:00Z")},
                                     {"future_b", cmsEntry(2, "2099-01-01T00:00:00Z")}}}});
  store.setFromPlugin("app:wide", json{{"mid_c", 3}});
  time.advance(lv::Millis(1000));
  json write = {{"mid_c", 30}, {"old_a", 10}};
  for (int i = 0; i < 200; ++i) write[numbered('n', i)] = i;
  ordered_json accepted = store.setFromPlugin("app:wide", write);
  // In order: old_a, future_b, mid_c, n00000..n00199; all but future_b of the write's time. The
  // 103 oldest go: old_a, mid_c and n00000..n00100.
  std::vector<std::string> expected{"future_b"};
  for (int i = 101; i < 200; ++i) expected.push_back(numbered('n', i));
  EXPECT_EQ(storeKeys(store), expected);
  ASSERT_EQ(accepted.size(), 202u);
  EXPECT_EQ(accepted.begin().key(), "mid_c");
  EXPECT_EQ(accepted["old_a"], 10);
  EXPECT_EQ(accepted["n00000"], 0);
}

// A report still waiting takes a later write's entries: waiting keys keep their places with the
// newer values, new keys follow in the write's order.
TEST_F(PlayerAttributesTest, AWriteAddsItsEntriesToTheReportStillWaiting) {
  ordered_json report = ordered_json::parse(R"({"b":1,"a":2})");
  EXPECT_EQ(store.setFromPlugin("p", json{{"c", 3}, {"a", 20}, {"Bad", 5}}, report), 2u);
  EXPECT_EQ(report.dump(), R"({"b":1,"a":20,"c":3})");
  json many = json::object();
  for (int i = 0; i < 1000; ++i) many[numbered('n', i)] = i;
  many["b"] = 10;
  EXPECT_EQ(store.setFromPlugin("p", many, report), 1001u);
  ASSERT_EQ(report.size(), 1003u);
  EXPECT_EQ(report.begin().key(), "b");
  EXPECT_EQ(report["b"], 10);
  EXPECT_EQ(std::prev(report.end()).key(), "n00999");
  EXPECT_EQ(store.setFromPlugin("p", json{{"Bad", 1}}, report), 0u);
  EXPECT_EQ(report.size(), 1003u);
}

namespace {
// The store as the plain steps leave it: every valid entry taken in one at a time (a later time
// replaces, new keys go last), the removals, then the oldest dropped down to the cap, those of
// one time in store order.
std::vector<std::pair<std::string, std::string>> plainStepsResult(std::vector<std::pair<std::string, json>> held,
                                                                  const json& data) {
  auto timeOf = [](const json& entry) { return *lv::parseIsoDateTime(entry["updated_at"].get<std::string>()); };
  for (const auto& [key, entry] : data["attrs"].items()) {
    if (!PlayerAttributes::keyMatches(key) || !entry.contains("updated_at")) continue;
    auto at = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == key; });
    if (at == held.end())
      held.emplace_back(key, entry);
    else if (timeOf(entry) > timeOf(at->second))
      at->second = entry;
  }
  for (const auto& key : data["removed"])
    std::erase_if(held, [&](const auto& h) { return h.first == key.get<std::string>(); });
  if (held.size() > PlayerAttributes::maxAttributes) {
    std::vector<size_t> byAge(held.size());
    for (size_t i = 0; i < byAge.size(); ++i) byAge[i] = i;
    std::stable_sort(byAge.begin(), byAge.end(),
                     [&](size_t a, size_t b) { return timeOf(held[a].second) < timeOf(held[b].second); });
    std::vector<bool> dropped(held.size());
    for (size_t i = 0; i < held.size() - PlayerAttributes::maxAttributes; ++i) dropped[byAge[i]] = true;
    std::vector<std::pair<std::string, json>> kept;
    for (size_t i = 0; i < held.size(); ++i)
      if (!dropped[i]) kept.push_back(held[i]);
    held = kept;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, entry] : held) out.emplace_back(key, entry["value"].get<std::string>());
  return out;
}
}  // namespace

// An update of many entries is read off the main loop and keeps only what can outlast the cap:
// whatever the times, ties, held keys and removals, the store ends as the plain steps leave it.
TEST_F(PlayerAttributesTest, AnUpdateOfManyEntriesEndsAsThePlainStepsLeaveTheStore) {
  loadNow(store);
  const char* times[] = {"2030-01-01T00:00:00Z", "2030-01-01T00:00:01Z", "2030-01-01T00:00:02Z",
                         "2029-06-01T00:00:00Z"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    store.clear();
    std::vector<std::pair<std::string, json>> held;
    json before = {{"attrs", json::object()}};
    for (size_t i = 0; i < 20 * seed; ++i) {
      const std::string key = "k" + std::to_string(pick(4000));
      before["attrs"][key] = cmsEntry("held " + std::to_string(i), times[pick(4)]);
    }
    store.applyFromCms(before);
    for (const auto& [key, record] : store.attributes())
      held.emplace_back(key, cmsEntry(record.value, lv::isoUtcMillis(record.updated_at)));

    json data = {{"attrs", json::object()}, {"removed", json::array()}};
    // New keys and held ones, some of them removed again; the rest of the removals name held keys
    // or none.
    for (size_t i = 0; i < 2 * PlayerAttributes::kCmsEntriesOffLoop + 500 * seed; ++i)
      data["attrs"]["k" + std::to_string(pick(20000))] = cmsEntry("new " + std::to_string(i), times[pick(4)]);
    data["attrs"]["Bad"] = cmsEntry("x", times[0]);
    for (size_t i = 0; i < 30 * seed; ++i)
      data["removed"].push_back(i % 2 ? held[pick(held.size())].first : "k" + std::to_string(pick(20000)));

    const auto expected = plainStepsResult(held, data);
    lv::Future<bool> taken = store.takeFromCms(data);
    EXPECT_FALSE(taken.isDone()) << "read on the main loop";
    EXPECT_TRUE(lvtest::waitFor(taken));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [key, record] : store.attributes()) got.emplace_back(key, record.value.get<std::string>());
    EXPECT_EQ(got, expected);
  }
}
