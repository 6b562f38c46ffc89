// The reports of what plays: the "now_playing" record, the "Playing campaign: ..." log record
// (sent only when its text changes) and warning records, all on the player's command topic.
#pragma once

#include <optional>
#include <string>

#include "view_models/rotation_context.hpp"

namespace lv {

class PlayingReports {
 public:
  explicit PlayingReports(RotationContext& context) : c_(context) {}

  void announcePlaying(const std::optional<std::string>& name, const std::optional<std::string>& id);
  void publishPlaying(const std::string& text);
  // Sends the last announcement again (after the transport came back online).
  void reannouncePlaying();
  // Sent only while connected; a report that cannot go out is dropped.
  void publishNowPlaying(const ordered_json& record, bool remember = true);
  void publishWarning(const std::string& text);

 private:
  RotationContext& c_;
};

}  // namespace lv
