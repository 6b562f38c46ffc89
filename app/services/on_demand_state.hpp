// The player model's on-demand play: the CMS forces one campaign for a number of plays or for
// the rest of the local day. While a play is active only its campaign may be chosen; campaigns
// marked on-demand-only are chosen only then.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

class OnDemandState {
 public:
  // Active play, or none. While a play is active exactly one of remaining and until is set.
  std::optional<std::string> campaignId;
  std::optional<long long> remaining;  // plays still to start
  std::optional<WallTime> until;       // end of a play started without a repeat count
  std::string mode = "play";           // "play", "queue" or "playqueue"

  // Starts (or replaces) a play. A repeat above 0 counts plays; otherwise the play lasts until
  // the end of now's local day. An unknown mode acts as "play". False for an empty id, which
  // changes nothing.
  bool start(const std::optional<std::string>& id, long long repeat, const std::string& playMode, WallTime now);
  bool isFor(const std::optional<std::string>& id) const;
  // Whether a campaign may be chosen now.
  bool allows(const std::optional<std::string>& id, bool onDemandOnly) const;
  void countPlay();
  // Ends the play once its plays are used up or its day is over; true when it ended.
  bool expireIfDone(WallTime now);
  void stop();
};

}  // namespace lv
