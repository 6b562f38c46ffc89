// Advertising proof of play: the advertising media types, the report of one played or skipped
// advertising slot, its UTC time format and the retry queue of reports not yet delivered.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// "ad", "ad_one", "ad_slot", or beginning "ad/" or "ad_" (any case; none reads as empty).
bool isAdMediaType(const std::optional<std::string>& mediaType);

// A stored report whose JSON form has a value of the wrong kind.
class AdProofOfPlayFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The preference holding the reports that could not be delivered: a list of JSON texts of
// AdProofOfPlayRequest::toJson, oldest first (see adProofQueueWith).
inline constexpr const char* kAdProofOfPlayRetryQueueKey = "ad_proof_of_play_retry_queue";
inline constexpr size_t kAdProofOfPlayRetryQueueLimit = 50;

// One advertising proof-of-play report. Fields are named by their JSON keys, in wire order.
struct AdProofOfPlayRequest {
  std::string player_code;
  std::string ad_campaign_id;
  std::string campaign_id;
  std::string ad_campaign_item_id;
  std::string content_id;
  std::string slot_timeline_id;
  std::string ad_zone_id;
  long long zone_id = 0;
  std::string zone_name;
  std::string creative_name;
  std::string creative_url;  // the creative's remote address
  std::string media_type;
  std::string status;  // "completed" or "failed"
  long long duration_seconds = 0;
  long long completion_percent = 0;
  std::string played_at;  // formatProofOfPlayPlayedAt
  std::optional<std::string> error_message;

  // The 17 keys in wire order; "error_message" is "" when there is none.
  ordered_json toJson() const;
  // Texts through their text form ("" when missing or null); the three integers must be JSON
  // numbers or null (truncated; 0 when missing); "error_message" must be a text or null (an
  // empty text reads as none). Throws AdProofOfPlayFormatError otherwise.
  static AdProofOfPlayRequest fromJson(const ordered_json& object);
  // "<slot_timeline_id>|<status>": the queue keeps one report per key.
  std::string dedupKey() const;

  bool operator==(const AdProofOfPlayRequest&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC (microseconds dropped); no time means now.
std::string formatProofOfPlayPlayedAt(std::optional<WallTime> time = std::nullopt);

// The retry queue with the request added: texts that do not read as reports are dropped, an
// entry with the request's dedup key gives way to the request at the end, and only the newest
// 50 entries stay. Oldest first.
std::vector<std::string> adProofQueueWith(const std::vector<std::string>& queue, const AdProofOfPlayRequest& request);

}  // namespace lv
