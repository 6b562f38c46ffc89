// The "now_playing" report: which campaign the rotation chose, why and for how long, or that
// nothing is eligible.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

class NowPlaying {
 public:
  // reason: "scheduled" or "on_demand".
  static ordered_json campaign(const std::string& campaignId, int durationSeconds,
                               const std::optional<std::string>& name, const std::optional<std::string>& playbackType,
                               const std::string& reason, WallTime startedAt, std::optional<int> zoneCount);
  static ordered_json noContent(WallTime startedAt);
  // Interactivity campaigns are keyed "interactivity_<id>".
  static std::string keyFor(const std::string& id, const std::optional<std::string>& playbackType);
  // Wraps the data in the report's envelope and stamps "sent_at".
  static ordered_json _message(ordered_json data, WallTime sentAt);
};

}  // namespace lv
