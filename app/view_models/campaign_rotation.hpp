// Campaign rotation: which campaign of the list plays now and for how long, stepped by one-shot
// timers; a campaign is eligible when its schedule says always play, when its restrictions
// pass, or when its period (date range, week days, time window) holds. Also the on-demand
// commands that force one campaign.
#pragma once

#include <optional>

#include "view_models/playing_reports.hpp"
#include "view_models/rotation_context.hpp"

namespace lv {

class CampaignRotation {
 public:
  static constexpr int kDefaultSeconds = 15;
  static constexpr int kRecheckSeconds = 30;

  explicit CampaignRotation(RotationContext& context) : c_(context), reports_(context) {}

  // Seconds the campaign at index plays by its schedule; 0 when it is not eligible now.
  int scheduledDurationAt(int index);
  // The scheduled play time, or 15 s for the active on-demand campaign out of schedule.
  int durationAt(int index);
  int currentDuration() { return durationAt(c_.campaignIndex); }

  // Arms the campaign timer for the campaign on screen, or steps at once when it is not
  // eligible.
  void startTimer();
  // One rotation step: the next playable, eligible campaign after the current one.
  void step();

  // Points the index at a playable campaign (new content, recovered session).
  void selectPlayableIndex();
  std::optional<int> nextPlayableIndex(const CampaignList& list, int start);
  bool isPlayable(const Campaign& campaign);

  // "play_on_demand" and "stop_on_demand".
  void playOnDemand(const json& message);
  void stopOnDemand();

 private:
  const CampaignList* list() const;
  int count() const;
  bool periodHolds(const Period& period, WallTime now);
  void armTimer(int seconds);

  RotationContext& c_;
  PlayingReports reports_;
};

}  // namespace lv
