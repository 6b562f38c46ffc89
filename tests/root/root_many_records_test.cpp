// Messages of many well-formed records through the player as it ships: hundreds of thousands of
// attributes, a kiosk schedule of many campaigns, breaks and approvals, and a trigger list far
// past its bound are taken in (or refused with their answer) while the main loop keeps turning,
// and what they leave in memory and on disk is what a reading in one piece would leave. (The
// figures are measured by bench/many_records_loop_gap.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/player_attributes.hpp"
#include "support/loop_gap_meter.hpp"

namespace {

using nlohmann::json;

// How long one copy of the value and its free take on this thread now, under the machine's load
// of the moment. The handlers that held the loop up made at least two of those for these
// shapes on the loop; taken in off it, the loop's longest gap does not grow with them.
double copyAndFreeMs(const json& value) {
  const gint64 start = g_get_monotonic_time();
  { const json copy = value; }
  return static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
}

class RootManyRecords : public lvtest::RootTest {
 protected:
  // The text at once, as the CMS sends it, then a meter watches the loop until `done`; the
  // longest gap. (The sending runs on this thread, so it is left out.)
  double heldUpWhile(const std::string& topic, const std::string& text, const std::function<bool()>& done) {
    mqtt().publish(topic, text, 1, false);
    lvtest::RunningGapMeter meter;
    EXPECT_TRUE(settle(done, 120000));
    letNetworkRun(200);
    return meter.longestMs();
  }
};

TEST_F(RootManyRecords, HundredsOfThousandsOfAttributesLeaveTheNewestHundredWhileTheLoopTurns) {
  startShippedRoot("ROOTATR1");
  lv::PlayerAttributes& store = lv::PlayerAttributes::instance();
  // Held before: one the update replaces with a later time, one it leaves (its own time is later),
  // one it removes.
  lv::Future<void> loaded = store.load();
  ASSERT_TRUE(settle([&] { return loaded.isDone(); }));
  store.clear();
  store.applyFromCms(json::parse(R"({"attrs":{
      "bulk_000001":{"value":"old","updated_at":"2029-01-01T00:00:00Z"},
      "held_later":{"value":"kept","updated_at":"2040-01-01T00:00:00Z"},
      "gone":{"value":"x","updated_at":"2040-01-01T00:00:00Z"}}})"));

  // 300,000 entries of one time, a later one among them, one older than what is held, and keys
  // the update both sets and removes.
  constexpr int kEntries = 300000;
  json data = {{"attrs", json::object()}, {"removed", json::array({"gone", "bulk_000005"})}};
  auto& attrs = data["attrs"];
  char key[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(key, sizeof key, "bulk_%06d", i);
    attrs[key] = {{"value", std::string("v") + key}, {"updated_at", "2030-01-01T00:00:00.000Z"}};
  }
  attrs["bulk_000001"]["updated_at"] = "2035-01-01T00:00:00Z";  // later than the rest and than what is held
  attrs["bulk_000005"]["updated_at"] = "2036-01-01T00:00:00Z";  // later still, but removed
  attrs["held_later"] = {{"value", "older"}, {"updated_at", "2031-01-01T00:00:00Z"}};
  attrs["Not_A_Key"] = {{"value", "x"}, {"updated_at", "2050-01-01T00:00:00Z"}};
  attrs["no_time"] = {{"value", "x"}};
  const json message = {{"action", "update_player_attributes"}, {"data", data}};
  const double copyMs = copyAndFreeMs(message);
  const double heldUpMs =
      heldUpWhile(code, message.dump(), [&] { return store.find("bulk_299999") != nullptr; });
  EXPECT_LT(heldUpMs, std::max(copyMs, copyAndFreeMs(message)))
      << "the update held the main loop up as long as a copy of it takes";

  // The cap keeps the newest: the two later ones, and of the entries of one time the last 98.
  EXPECT_EQ(store.size(), lv::PlayerAttributes::maxAttributes);
  ASSERT_NE(store.find("bulk_000001"), nullptr);
  EXPECT_EQ(store.find("bulk_000001")->value, "vbulk_000001");
  ASSERT_NE(store.find("held_later"), nullptr);
  EXPECT_EQ(store.find("held_later")->value, "kept");
  EXPECT_EQ(store.find("gone"), nullptr);
  EXPECT_EQ(store.find("bulk_000005"), nullptr);
  EXPECT_EQ(store.find("bulk_299901"), nullptr);
  for (int i = 299902; i < kEntries; ++i) {
    std::snprintf(key, sizeof key, "bulk_%06d", i);
    EXPECT_NE(store.find(key), nullptr) << key;
  }
  // Held keys keep their places; new ones follow in the order they came.
  const auto held = store.attributes();
  EXPECT_EQ(held.front().first, "bulk_000001");
  EXPECT_EQ(held[1].first, "held_later");
  EXPECT_EQ(held[2].first, "bulk_299902");
  EXPECT_EQ(held.back().first, "bulk_299999");
  // And the file says the same.
  ASSERT_TRUE(settle([&] { return store.idle().isDone(); }));
  json file = json::parse(lv::readFileText(lv::joinPath(lv::Paths::get().stateDir, "attrs.json")).value_or("{}"));
  EXPECT_EQ(file.size(), lv::PlayerAttributes::maxAttributes);
  EXPECT_TRUE(file.contains("bulk_299999"));
  EXPECT_FALSE(file.contains("gone"));
}

TEST_F(RootManyRecords, AKioskScheduleOfManyRecordsIsTakenInAndStoredWhileTheLoopTurns) {
  startShippedRoot("ROOTKSK1");
  lv::KioskCampaignService& kiosk = lv::KioskCampaignService::instance();
  json campaigns = json::array(), interrupts = json::array(), approvals = json::array();
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    // Port 9 refuses: no document comes, so nothing is shown.
    campaigns.push_back({{"campaign_id", "kc" + n},
                         {"name", "Kiosk " + n},
                         {"version_id", "kv" + n},
                         {"version_no", 1},
                         {"published_at", "2025-01-01T00:00:00Z"},
                         {"url", "https://127.0.0.1:9/doc-" + n + ".json"},
                         {"schedule", {{"days", {1, 2}}, {"startTime", "09:00"}, {"endTime", "17:00"}}}});
  }
  for (int i = 0; i < 100000; ++i)
    interrupts.push_back({{"id", "b" + std::to_string(i)},
                          {"starts_at", "2020-01-01T10:00:00Z"},
                          {"ends_at", "2020-01-01T10:10:00Z"}});
  for (int i = 0; i < 20000; ++i)
    approvals.push_back({{"request_id", "req-" + std::to_string(i)},
                         {"campaign_id", "ac"},
                         {"name", "Approval " + std::to_string(i)},
                         {"expires_at", "2099-01-01T00:00:00Z"}});
  const json message = {{"action", "kiosk_schedule"},
                        {"data", {{"campaigns", campaigns}, {"interrupts", interrupts}, {"approvals", approvals}}}};
  const std::string stored = lv::joinPath(lv::Paths::get().stateDir, "kiosk/schedule.json");
  const double copyMs = copyAndFreeMs(message);
  const double heldUpMs = heldUpWhile(code + "/kiosk", message.dump(), [&] {
    struct stat st {};
    return kiosk.schedule.campaigns.size() == 20000 && ::stat(stored.c_str(), &st) == 0 && st.st_size > (8 << 20);
  });
  EXPECT_LT(heldUpMs, std::max(copyMs, copyAndFreeMs(message)))
      << "the schedule held the main loop up as long as a copy of it takes";
  EXPECT_EQ(kiosk.schedule.interrupts.size(), 100000u);
  // The prompt offers the first approval.
  ASSERT_TRUE(kiosk.approvalPrompt.value().has_value());
  EXPECT_EQ(kiosk.approvalPrompt.value()->requestId, "req-0");

  // The stored file reads back as the set in force, and no document of it is stored.
  const std::optional<lv::KioskStoredSchedule> back = lvtest::waitFor(kiosk.cache.readStoredSchedule());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->set.toJson(), kiosk.schedule.toJson());
  EXPECT_TRUE(back->storedVersionIds.empty());
  EXPECT_EQ(*back->text, lv::readFileText(stored).value_or(""));
}

TEST_F(RootManyRecords, ATriggerListFarPastItsBoundIsRefusedWithItsErrorWhileTheLoopTurns) {
  startShippedRoot("ROOTTRG1");
  lv::LinuxInteractivity& engine = lv::LinuxInteractivity::instance();
  const size_t itemsBefore = engine.items().size();
  struct Case {
    const char* syncId;
    size_t elements;
    bool oneNotAnObject;
    const char* error;
  } cases[] = {
      {"two-million", 2000000, false, "Too many triggers"},
      {"one-number-among-many", 2000, true, "Invalid trigger definition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncId);
    json list = json::array();
    for (size_t i = 0; i < c.elements; ++i) list.push_back(json::object());
    if (c.oneNotAnObject) list[c.elements - 1] = 5;
    const json message = {{"action", "create_interactivity"}, {"sync_id", c.syncId}, {"data", {{"interactivity", list}}}};
    const double copyMs = copyAndFreeMs(list);
    std::optional<json> ack;
    const double heldUpMs = heldUpWhile(code, message.dump(), [&] { return (ack = ackFor(c.syncId, 0)).has_value(); });
    if (c.elements > 100000) {
      EXPECT_LT(heldUpMs, std::max(copyMs, copyAndFreeMs(list)))
          << "the list held the main loop up as long as a copy of it takes";
    }
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->value("status", ""), "error");
    EXPECT_EQ(ack->value("error", ""), std::string("failed to apply create_interactivity: ") + c.error);
    EXPECT_EQ(engine.items().size(), itemsBefore);
  }
}

}  // namespace
