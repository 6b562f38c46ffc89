// The proof-of-play counters: aggregation per content, UTC day and reason, sealing, the cap,
// pruning and the stored form.
#include <gtest/gtest.h>

#include "core/time_format.hpp"
#include "services/linux_pop_queue.hpp"

namespace {

using lv::PopEntry;
using lv::PopPlay;
using lv::PopQueue;
using namespace std::chrono_literals;

PopPlay play(const std::string& id, lv::WallTime start, long long seconds = 10, const std::string& reason = "scheduled") {
  PopPlay p;
  p.contentId = id;
  p.startedAt = start;
  p.durationSec = seconds;
  p.status = "completed";
  p.reason = reason;
  p.campaignId = "c1";
  p.zoneId = 3;
  return p;
}

struct Ids {
  int n = 0;
  std::string operator()() { return "id-" + std::to_string(++n); }
};

const lv::WallTime kNoon = lv::utcTime(2026, 5, 31, 12);

TEST(PopQueue, PlaysOfOneItemDayAndReasonShareOneCounter) {
  PopQueue q;
  Ids ids;
  q.record(play("a", kNoon + 5min, 10), std::ref(ids));
  q.record(play("a", kNoon, 7), std::ref(ids));
  ASSERT_EQ(q.size(), 1u);
  const PopEntry& e = q.entries()[0];
  EXPECT_EQ(e.play_count, 2);
  EXPECT_EQ(e.playback_time, 17);
  EXPECT_EQ(e.last_played_at_ms, std::chrono::duration_cast<std::chrono::milliseconds>((kNoon + 5min).time_since_epoch()).count());
  EXPECT_EQ(e.utc_day, "2026-05-31");
  EXPECT_EQ(e.client_event_id, "id-1");

  // Another UTC day, another reason, a sealed counter: each opens a new entry.
  q.record(play("a", lv::utcTime(2026, 6, 1, 0, 0, 1)), std::ref(ids));
  q.record(play("a", kNoon, 1, "touch"), std::ref(ids));
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.entries()[1].utc_day, "2026-06-01");
  EXPECT_EQ(q.entries()[2].reason, "interactivity");
  auto batch = q.takeBatch();
  EXPECT_EQ(batch.size(), 3u);
  q.record(play("a", kNoon), std::ref(ids));
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q.entries()[3].client_event_id, "id-4");
  EXPECT_EQ(q.entries()[0].play_count, 2);

  // A negative duration counts as no time but still as a play.
  q.record(play("a", kNoon, -5), std::ref(ids));
  EXPECT_EQ(q.entries()[3].play_count, 2);
  EXPECT_EQ(q.entries()[3].playback_time, 10);
}

TEST(PopQueue, ReasonsAreNormalised) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"scheduled", "scheduled"}, {" On_Demand ", "on_demand"}, {"API", "api"},        {"touch", "interactivity"},
      {"key_press", "interactivity"}, {"queue", "interactivity"}, {"touch_region", "interactivity"},
      {"key", "interactivity"},   {"geofence", "geofence"},     {"", "scheduled"},    {std::nullopt, "scheduled"},
      {"whatever", "scheduled"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(lv::PopReasons::normalize(in), out) << in.value_or("<none>");
}

TEST(PopQueue, TheCapDropsTheOldestLastPlay) {
  PopQueue q;
  Ids ids;
  for (int i = 0; i < 5000; ++i) q.record(play("c" + std::to_string(i), kNoon + std::chrono::seconds(i)), std::ref(ids));
  q.record(play("new", kNoon + 1h * 24 * 3), std::ref(ids));
  ASSERT_EQ(q.size(), 5000u);
  EXPECT_EQ(q.entries().front().content_id, "c1");
  EXPECT_EQ(q.entries().back().content_id, "new");
  // A new entry older than all others is the one dropped.
  q.record(play("old", kNoon - 1h), std::ref(ids));
  ASSERT_EQ(q.size(), 5000u);
  for (const auto& e : q.entries()) EXPECT_NE(e.content_id, "old");
}

TEST(PopQueue, PruneRemovesDayOldMqttCopiesAndMonthOldPlays) {
  PopQueue q;
  Ids ids;
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(kNoon.time_since_epoch()).count();
  q.record(play("recent", kNoon - 1h), std::ref(ids));
  q.record(play("month", kNoon - 24h * 30), std::ref(ids));
  q.record(play("mqtt", kNoon - 2h), std::ref(ids));
  q.record(play("mqtt-fresh", kNoon - 3h), std::ref(ids));
  q.markMqttSent({"id-3"}, now - 86400000);
  q.markMqttSent({"id-4"}, now - 86399000);
  EXPECT_EQ(q.prune(now), 2u);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.entries()[0].content_id, "recent");
  EXPECT_EQ(q.entries()[1].content_id, "mqtt-fresh");
  EXPECT_TRUE(q.entries()[1].sealed);
}

TEST(PopQueue, BatchesAreTheOldestAndMqttCopiesAreSpaced) {
  PopQueue q;
  Ids ids;
  for (int i = 0; i < 250; ++i) q.record(play("c" + std::to_string(i), kNoon - std::chrono::seconds(i)), std::ref(ids));
  auto batch = q.takeBatch();
  ASSERT_EQ(batch.size(), 200u);
  EXPECT_EQ(batch.front().content_id, "c249");
  EXPECT_EQ(batch.back().content_id, "c50");
  int sealed = 0;
  for (const auto& e : q.entries()) sealed += e.sealed;
  EXPECT_EQ(sealed, 200);

  EXPECT_EQ(q.dueForMqtt(batch, 1000).size(), 200u);
  q.markMqttSent({batch[0].client_event_id}, 1000);
  q.removeIds({batch[1].client_event_id});
  EXPECT_EQ(q.dueForMqtt(batch, 1000 + 899999).size(), 198u);
  EXPECT_EQ(q.dueForMqtt(batch, 1000 + 900000).size(), 199u);
}

TEST(PopEntry, StoredAndReportForms) {
  PopEntry e;
  e.content_id = "a";
  e.utc_day = "2024-05-31";
  e.reason = "scheduled";
  e.play_count = 3;
  e.playback_time = 45;
  e.last_played_at_ms = 1717143300000;
  e.client_event_id = "ev";
  e.zone_id = 2;
  EXPECT_EQ(e.toJson().dump(),
            R"({"content_id":"a","utc_day":"2024-05-31","status":"completed","reason":"scheduled","play_count":3,)"
            R"("playback_time":45,"last_played_at_ms":1717143300000,"client_event_id":"ev","user_touched":false,)"
            R"("campaign_id":null,"zone_id":2,"zone_name":null,"sealed":false,"first_mqtt_at_ms":null,"last_mqtt_at_ms":null})");
  EXPECT_EQ(e.toReport().dump(),
            R"({"content_id":"a","play_count":3,"played_at":"2024-05-31T08:15:00.000Z","playback_time":45,)"
            R"("status":"completed","playback_reason":"scheduled","client_event_id":"ev","zone_id":2})");
  EXPECT_EQ(PopEntry::fromJson(lv::json::parse(e.toJson().dump()))->toJson(), e.toJson());

  auto read = PopEntry::fromJson(lv::json::parse(
      R"({"content_id":"x","client_event_id":"y","play_count":2.9,"reason":" TOUCH ","status":"failed","zone_id":"4",)"
      R"("sealed":1,"user_touched":true,"campaign_id":7,"zone_name":"Lobby"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->play_count, 2);
  EXPECT_EQ(read->reason, "interactivity");
  EXPECT_EQ(read->status, "failed");
  EXPECT_FALSE(read->zone_id);
  EXPECT_FALSE(read->sealed);
  EXPECT_EQ(read->campaign_id, "7");
  EXPECT_EQ(read->toReport()["user_touched"], true);
  EXPECT_EQ(read->toReport()["zone_name"], "Lobby");
  EXPECT_FALSE(PopEntry::fromJson(lv::json::parse(R"({"content_id":"","client_event_id":"y"})")));
  EXPECT_FALSE(PopEntry::fromJson(lv::json::parse(R"({"content_id":"x","client_event_id":3})")));
  EXPECT_FALSE(PopEntry::fromJson(lv::json::parse("[]")));

  // A stored entry that is not "completed" is never counted into.
  PopQueue q({*read});
  Ids ids;
  q.record(play("x", kNoon, 1, "touch"), std::ref(ids));
  EXPECT_EQ(q.size(), 2u);
}

}  // namespace
