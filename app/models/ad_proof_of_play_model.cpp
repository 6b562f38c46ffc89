#include "models/ad_proof_of_play_model.hpp"

#include <cmath>
#include <limits>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

bool isAdMediaType(const std::optional<std::string>& mediaType) {
  if (!mediaType) return false;
  const std::string& t = *mediaType;
  return equalsIgnoringAsciiCase(t, "ad") || startsWithIgnoringAsciiCase(t, "ad/") ||
         startsWithIgnoringAsciiCase(t, "ad_");
}

ordered_json AdProofOfPlayRequest::toJson() const {
  ordered_json o = ordered_json::object();
  o["player_code"] = player_code;
  o["ad_campaign_id"] = ad_campaign_id;
  o["campaign_id"] = campaign_id;
  o["ad_campaign_item_id"] = ad_campaign_item_id;
  o["content_id"] = content_id;
  o["slot_timeline_id"] = slot_timeline_id;
  o["ad_zone_id"] = ad_zone_id;
  o["zone_id"] = zone_id;
  o["zone_name"] = zone_name;
  o["creative_name"] = creative_name;
  o["creative_url"] = creative_url;
  o["media_type"] = media_type;
  o["status"] = status;
  o["duration_seconds"] = duration_seconds;
  o["completion_percent"] = completion_percent;
  o["played_at"] = played_at;
  o["error_message"] = error_message.value_or("");
  return o;
}

namespace {

const ordered_json* valueOf(const ordered_json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

long long wholeNumberOf(const ordered_json& o, const char* key) {
  const ordered_json* v = valueOf(o, key);
  if (!v) return 0;
  if (!v->is_number()) throw AdProofOfPlayFormatError(std::string("\"") + key + "\" is not a number");
  constexpr long long kMax = std::numeric_limits<long long>::max();
  if (v->is_number_unsigned()) {
    auto u = v->get<unsigned long long>();
    return u > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(u);
  }
  if (v->is_number_integer()) return v->get<long long>();
  double d = std::trunc(v->get<double>());
  if (d >= 9.2e18) return kMax;
  if (d <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

}  // namespace

AdProofOfPlayRequest AdProofOfPlayRequest::fromJson(const ordered_json& o) {
  if (!o.is_object()) throw AdProofOfPlayFormatError("an advertising proof of play is not an object");
  AdProofOfPlayRequest r;
  r.player_code = memberText(o, "player_code");
  r.ad_campaign_id = memberText(o, "ad_campaign_id");
  r.campaign_id = memberText(o, "campaign_id");
  r.ad_campaign_item_id = memberText(o, "ad_campaign_item_id");
  r.content_id = memberText(o, "content_id");
  r.slot_timeline_id = memberText(o, "slot_timeline_id");
  r.ad_zone_id = memberText(o, "ad_zone_id");
  r.zone_id = wholeNumberOf(o, "zone_id");
  r.zone_name = memberText(o, "zone_name");
  r.creative_name = memberText(o, "creative_name");
  r.creative_url = memberText(o, "creative_url");
  r.media_type = memberText(o, "media_type");
  r.status = memberText(o, "status");
  r.duration_seconds = wholeNumberOf(o, "duration_seconds");
  r.completion_percent = wholeNumberOf(o, "completion_percent");
  r.played_at = memberText(o, "played_at");
  if (const ordered_json* e = valueOf(o, "error_message")) {
    if (!e->is_string()) throw AdProofOfPlayFormatError("\"error_message\" is not a text");
    if (!e->get<std::string>().empty()) r.error_message = e->get<std::string>();
  }
  return r;
}

std::string AdProofOfPlayRequest::dedupKey() const { return slot_timeline_id + "|" + status; }

std::string formatProofOfPlayPlayedAt(std::optional<WallTime> time) {
  return isoUtcMillis(time ? *time : Clock::instance().now());
}

std::vector<std::string> adProofQueueWith(const std::vector<std::string>& queue, const AdProofOfPlayRequest& request) {
  const std::string key = request.dedupKey();
  std::vector<AdProofOfPlayRequest> entries;
  for (const auto& text : queue) {
    try {
      auto decoded = decodeOrderedJson(text);
      if (!decoded.is_object()) continue;
      AdProofOfPlayRequest entry = AdProofOfPlayRequest::fromJson(decoded);
      if (entry.dedupKey() != key) entries.push_back(std::move(entry));
    } catch (const std::exception&) {
      // An entry that no longer reads as a report is dropped.
    }
  }
  entries.push_back(request);
  size_t skip = entries.size() > kAdProofOfPlayRetryQueueLimit ? entries.size() - kAdProofOfPlayRetryQueueLimit : 0;
  std::vector<std::string> out;
  for (size_t i = skip; i < entries.size(); ++i) out.push_back(encodeJson(entries[i].toJson()));
  return out;
}

}  // namespace lv
