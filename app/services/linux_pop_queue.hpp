// The proof-of-play counters: one entry per content item, UTC day and playback reason, kept in
// insertion order, capped and pruned, and handed out in sealed batches for delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// One finished play, as a zone loop hands it over.
struct PopPlay {
  std::string contentId;
  WallTime startedAt;
  long long durationSec = 0;
  std::string status;
  std::string reason;
  bool userTouched = false;
  std::optional<std::string> campaignId;
  std::optional<long long> zoneId;
};

struct PopReasons {
  // Trimmed and lower-cased; a known reason stays, the touch and key sources become
  // "interactivity", anything else "scheduled".
  static std::string normalize(const std::optional<std::string>& value);
};

struct PopEntry {
  std::string content_id;
  std::string utc_day;
  std::string status = "completed";
  std::string reason;
  long long play_count = 1;
  long long playback_time = 0;
  long long last_played_at_ms = 0;
  std::string client_event_id;
  bool user_touched = false;
  std::optional<std::string> campaign_id;
  std::optional<long long> zone_id;
  std::optional<std::string> zone_name;
  bool sealed = false;
  std::optional<long long> first_mqtt_at_ms;
  std::optional<long long> last_mqtt_at_ms;

  // The stored form (keys in file order, nulls written).
  ordered_json toJson() const;
  // None unless an object with non-empty "content_id" and "client_event_id" texts.
  static std::optional<PopEntry> fromJson(const json& value);
  // What the CMS receives for this entry.
  ordered_json toReport() const;
};

class PopQueue {
 public:
  static constexpr size_t kMaxEntries = 5000;
  static constexpr long long kMaxPlaysPerEntry = 86400;
  static constexpr size_t kBatchSize = 200;
  static constexpr long long kMqttSpacingMs = 900000;

  PopQueue() = default;
  explicit PopQueue(std::vector<PopEntry> entries) : entries_(std::move(entries)) {}

  void record(const PopPlay& play, const std::function<std::string()>& newId);
  bool isEmpty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::vector<PopEntry>& entries() const { return entries_; }
  // Puts stored entries in front of those recorded before they were read.
  void prepend(std::vector<PopEntry> stored);
  // Entries first sent over MQTT a day ago or more, and entries last played 30 days ago or more.
  size_t prune(long long nowMs);

  // The oldest entries by last play (at most 200), sealed in the queue; copies.
  std::vector<PopEntry> takeBatch();
  // The batch entries still queued whose last MQTT send is none or 15 minutes old, in batch order.
  std::vector<PopEntry> dueForMqtt(const std::vector<PopEntry>& batch, long long nowMs) const;
  void markMqttSent(const std::set<std::string>& ids, long long nowMs);
  void removeIds(const std::set<std::string>& ids);

  // The UTC calendar date of the time ("2026-12-15").
  static std::string utcDay(WallTime t);

 private:
  std::vector<PopEntry> entries_;
};

}  // namespace lv
