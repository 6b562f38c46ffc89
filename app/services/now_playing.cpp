#include "services/now_playing.hpp"

#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
ordered_json reportData(const std::string& key, const ordered_json& name, const std::string& reason, WallTime startedAt,
                        const ordered_json& duration, const ordered_json& zoneCount) {
  ordered_json data = ordered_json::object();
  data["key"] = key;
  data["name"] = name;
  data["reason"] = reason;
  data["child_index"] = nullptr;
  data["child_id"] = nullptr;
  data["child_name"] = nullptr;
  data["media_url"] = nullptr;
  data["media_type"] = nullptr;
  data["started_at"] = toMillis(startedAt);
  data["duration_s"] = duration;
  data["zone_count"] = zoneCount;
  return data;
}
}  // namespace

ordered_json NowPlaying::campaign(const std::string& campaignId, int durationSeconds,
                                  const std::optional<std::string>& name, const std::optional<std::string>& playbackType,
                                  const std::string& reason, WallTime startedAt, std::optional<int> zoneCount) {
  ordered_json nameValue = name ? ordered_json(*name) : ordered_json(nullptr);
  ordered_json zones = zoneCount ? ordered_json(*zoneCount) : ordered_json(nullptr);
  return _message(reportData(keyFor(campaignId, playbackType), nameValue, reason, startedAt, durationSeconds, zones),
                  Clock::instance().now());
}

ordered_json NowPlaying::noContent(WallTime startedAt) {
  return _message(reportData("no_content", nullptr, "no_content", startedAt, nullptr, nullptr),
                  Clock::instance().now());
}

std::string NowPlaying::keyFor(const std::string& id, const std::optional<std::string>& playbackType) {
  if (playbackType && *playbackType == "create_interactivity" && !startsWith(id, "interactivity_"))
    return "interactivity_" + id;
  return id;
}

ordered_json NowPlaying::_message(ordered_json data, WallTime sentAt) {
  ordered_json message = ordered_json::object();
  message["action"] = "now_playing";
  message["sender"] = "linux";
  data["sent_at"] = toMillis(sentAt);
  message["data"] = std::move(data);
  return message;
}

}  // namespace lv
