// The off-hours view, laid over the screen outside the working schedule. By the configured
// off-hours mode:
//   "message": on black, the custom logo (if any), the off-hours message and, when the next
//              opening is known, when the screen opens again;
//   "content": the downloaded off-hours image (scaled to fit) or video (muted, looping);
//              black while it is not downloaded or cannot be decoded;
//   otherwise: plain black.
// It follows the settings store by itself and builds its content again only when what it
// shows changes, so a playing off-hours video keeps playing across unrelated settings changes.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "services/linux_configuration.hpp"
#include "widgets/rebuilding_view.hpp"

namespace lv {

class LinuxOffHoursView : public RebuildingView {
 public:
  explicit LinuxOffHoursView(LinuxConfiguration& settings = LinuxConfiguration::instance());

  // When the screen opens again, for an opening and the present, both as local date-times:
  // "Opens today at 18:00", "Opens tomorrow at 07:05" or "Opens on Thursday at 09:30". Days
  // are counted by calendar date, so a change of daylight-saving time does not move them.
  static std::string opensText(WallTime opening, WallTime now);

 private:
  struct Shown {
    std::string mode;
    std::string message;
    std::optional<WallTime> opening;
    std::optional<std::string> mediaPath;
    bool mediaIsVideo = false;
    bool operator==(const Shown&) const = default;
  };
  Shown current() const;
  GtkWidget* build() override;
  GtkWidget* buildMessage();
  GtkWidget* buildContent() const;

  LinuxConfiguration& settings_;
  Shown shown_;
  TimerPtr midnight_;  // the opens text names the day relative to today: it is redone at midnight
};

}  // namespace lv
