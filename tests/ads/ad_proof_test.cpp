// Advertising proof of play: the report built from an item, its JSON form and the retry queue.
#include <gtest/gtest.h>

#include "ad_test_support.hpp"
#include "core/time_format.hpp"
#include "support/temp_home.hpp"

using namespace lv;

namespace {

MediaItemPtr slotItem() {
  return MediaItem::fromJson(ordered_json::parse(R"({
    "mediaType":"ad_slot","id":"slot-1","mediaUrl":"https://cdn.example/ads/clip.mp4?sig=1",
    "settings":{"duration":15,"ad_campaign_id":"AC1","ad_campaign_item_id":"ACI1","content_id":"C1",
                "slot_timeline_id":"T7","ad_zone_id":"AZ1","zone_name":"Lobby"}})"));
}

AdProofOfPlayRequest requestFor(const std::string& slot, const std::string& status, long long zone = 1) {
  AdProofOfPlayRequest r;
  r.slot_timeline_id = slot;
  r.status = status;
  r.zone_id = zone;
  return r;
}

}  // namespace

TEST(AdProofOfPlay, RequestOfAnItem) {
  lvtest::VirtualTime time;
  time.clock().setWall(utcTime(2026, 12, 14, 9, 5, 3) + std::chrono::microseconds(7'500));
  AdProofOfPlayContext context;
  context.playerCode = "P-1";
  context.campaignId = "camp-1";
  context.status = "completed";
  context.zoneId = 3;
  AdProofOfPlayRequest r = MediaItemAdExtensions::toProofOfPlayRequest(*slotItem(), context);
  ordered_json j = r.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"player_code", "ad_campaign_id", "campaign_id", "ad_campaign_item_id",
                                            "content_id", "slot_timeline_id", "ad_zone_id", "zone_id", "zone_name",
                                            "creative_name", "creative_url", "media_type", "status",
                                            "duration_seconds", "completion_percent", "played_at", "error_message"}));
  EXPECT_EQ(j.dump(),
            R"({"player_code":"P-1","ad_campaign_id":"AC1","campaign_id":"camp-1","ad_campaign_item_id":"ACI1",)"
            R"("content_id":"C1","slot_timeline_id":"T7","ad_zone_id":"AZ1","zone_id":3,"zone_name":"Lobby",)"
            R"("creative_name":"clip.mp4","creative_url":"https://cdn.example/ads/clip.mp4?sig=1",)"
            R"("media_type":"video/mp4","status":"completed","duration_seconds":15,"completion_percent":100,)"
            R"("played_at":"2026-12-14T09:05:03.007Z","error_message":""})");
  EXPECT_EQ(r.dedupKey(), "T7|completed");
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(j), r);
}

TEST(AdProofOfPlay, DefaultsOfTheRequest) {
  struct Row {
    const char* item;
    const char* status;
    std::optional<long long> completion;
    long long expectedCompletion;
    const char* itemId;
    long long duration;
    const char* zoneName;
  };
  const Row rows[] = {
      {R"({"mediaType":"ad_slot","id":"s9","settings":{"duration":0}})", "completed", std::nullopt, 100, "s9", 0,
       "Zone 4"},
      {R"({"mediaType":"ad_slot","id":"s9"})", "failed", std::nullopt, 0, "s9", 0, "Zone 4"},
      {R"({"mediaType":"ad_slot","settings":{"duration":-3}})", "failed", 37, 37, "", 0, "Zone 4"},
      {R"({"mediaType":"ad_slot","id":"s9","settings":{"duration":"20","ad_campaign_item_id":""}})", "completed", 37,
       37, "", 20, "Zone 4"},
  };
  for (const Row& row : rows) {
    AdProofOfPlayContext context;
    context.status = row.status;
    context.zoneId = 4;
    context.completionPercent = row.completion;
    AdProofOfPlayRequest r =
        MediaItemAdExtensions::toProofOfPlayRequest(*MediaItem::fromJson(ordered_json::parse(row.item)), context);
    EXPECT_EQ(r.completion_percent, row.expectedCompletion) << row.item;
    EXPECT_EQ(r.ad_campaign_item_id, row.itemId) << row.item;
    EXPECT_EQ(r.duration_seconds, row.duration) << row.item;
    EXPECT_EQ(r.zone_name, row.zoneName) << row.item;
    EXPECT_EQ(r.error_message, std::nullopt);
  }
}

TEST(AdProofOfPlay, ReadingTheJsonForm) {
  AdProofOfPlayRequest failed = requestFor("T7", "failed");
  failed.error_message = "no_creative_url";
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(failed.toJson()), failed);

  auto read = [](const char* text) { return AdProofOfPlayRequest::fromJson(ordered_json::parse(text)); };
  EXPECT_EQ(read(R"({"zone_id":3.9,"duration_seconds":-2.5,"completion_percent":null})").zone_id, 3);
  EXPECT_EQ(read(R"({"zone_id":3.9,"duration_seconds":-2.5})").duration_seconds, -2);
  EXPECT_EQ(read(R"({"status":5,"zone_name":1.5,"player_code":null})").status, "5");
  EXPECT_EQ(read(R"({"zone_name":1.5})").zone_name, "1.5");
  EXPECT_EQ(read(R"({"error_message":""})").error_message, std::nullopt);
  EXPECT_EQ(read("{}"), AdProofOfPlayRequest{});
  EXPECT_THROW(read(R"({"zone_id":"3"})"), AdProofOfPlayFormatError);
  EXPECT_THROW(read(R"({"completion_percent":true})"), AdProofOfPlayFormatError);
  EXPECT_THROW(read(R"({"error_message":5})"), AdProofOfPlayFormatError);
  EXPECT_THROW(read("[1]"), AdProofOfPlayFormatError);
}

TEST(AdProofOfPlay, PlayedAtFormat) {
  EXPECT_EQ(formatProofOfPlayPlayedAt(utcTime(2026, 12, 14, 9, 5, 3) + std::chrono::microseconds(7'999)),
            "2026-12-14T09:05:03.007Z");
  EXPECT_EQ(formatProofOfPlayPlayedAt(localTime(2026, 7, 1, 12, 0)),
            isoUtcMillis(localTime(2026, 7, 1, 12, 0)));
  lvtest::VirtualTime time;
  time.clock().setWall(utcTime(2030, 1, 2, 3, 4, 5));
  EXPECT_EQ(formatProofOfPlayPlayedAt(), "2030-01-02T03:04:05.000Z");
}

TEST(AdProofOfPlay, RetryQueue) {
  std::vector<std::string> queue;
  for (int i = 0; i < 50; ++i) queue = adProofQueueWith(queue, requestFor("T" + std::to_string(i), "completed"));
  ASSERT_EQ(queue.size(), 50u);

  // A new key drops the oldest entry.
  std::vector<std::string> grown = adProofQueueWith(queue, requestFor("T50", "completed"));
  ASSERT_EQ(grown.size(), 50u);
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(ordered_json::parse(grown.front())).slot_timeline_id, "T1");
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(ordered_json::parse(grown.back())).slot_timeline_id, "T50");

  // The key of an entry in the middle: the newest report replaces it at the end.
  std::vector<std::string> moved = adProofQueueWith(queue, requestFor("T20", "completed", 9));
  ASSERT_EQ(moved.size(), 50u);
  int t20 = 0;
  for (const auto& text : moved) t20 += AdProofOfPlayRequest::fromJson(ordered_json::parse(text)).slot_timeline_id == "T20";
  EXPECT_EQ(t20, 1);
  AdProofOfPlayRequest last = AdProofOfPlayRequest::fromJson(ordered_json::parse(moved.back()));
  EXPECT_EQ(last.dedupKey(), "T20|completed");
  EXPECT_EQ(last.zone_id, 9);
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(ordered_json::parse(moved.front())).slot_timeline_id, "T0");

  // Another status of the same slot is a separate entry.
  EXPECT_EQ(adProofQueueWith(moved, requestFor("T20", "failed")).size(), 50u);
  EXPECT_EQ(adProofQueueWith({requestFor("T20", "completed").toJson().dump()}, requestFor("T20", "failed")).size(), 2u);

  // Texts that do not read as reports are dropped.
  std::vector<std::string> spoiled{"not json", R"({"zone_id":"3"})", "[1,2]", requestFor("A", "completed").toJson().dump()};
  std::vector<std::string> cleaned = adProofQueueWith(spoiled, requestFor("B", "completed"));
  ASSERT_EQ(cleaned.size(), 2u);
  EXPECT_EQ(AdProofOfPlayRequest::fromJson(ordered_json::parse(cleaned[0])).slot_timeline_id, "A");
}
