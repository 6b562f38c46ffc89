#include "services/on_demand_state.hpp"

#include <chrono>

#include "core/text.hpp"
#include "utils/iso_calendar.hpp"

namespace lv {

bool OnDemandState::start(const std::optional<std::string>& id, long long repeat, const std::string& playMode,
                          WallTime now) {
  std::string trimmed = trim(id.value_or(std::string()));
  if (trimmed.empty()) return false;
  campaignId = trimmed;
  mode = (playMode == "play" || playMode == "queue" || playMode == "playqueue") ? playMode : "play";
  if (repeat > 0) {
    remaining = repeat;
    until.reset();
  } else {
    remaining.reset();
    until = localMidnight(now) + std::chrono::seconds(86400);
  }
  return true;
}

bool OnDemandState::isFor(const std::optional<std::string>& id) const {
  return campaignId && id && *campaignId == *id;
}

bool OnDemandState::allows(const std::optional<std::string>& id, bool onDemandOnly) const {
  if (!campaignId) return !onDemandOnly;
  return isFor(id);
}

void OnDemandState::countPlay() {
  if (remaining && *remaining > 0) --*remaining;
}

bool OnDemandState::expireIfDone(WallTime now) {
  if (!campaignId) return false;
  bool done = remaining ? *remaining <= 0 : (until && !(now < *until));
  if (!done) return false;
  stop();
  return true;
}

void OnDemandState::stop() {
  campaignId.reset();
  remaining.reset();
  until.reset();
  mode = "play";
}

}  // namespace lv
