// The kiosk runtime's decisions: which version is due, when a waiting change may apply,
// breaks for approved content, and the schedule summary in the log.
#include "services/linux_kiosk_campaign.hpp"

#include "core/time_format.hpp"

namespace lv {

using std::chrono::seconds;

KioskSwapDecision KioskSwapPolicy::decide(std::optional<WallTime> endRequestedAt, WallTime now,
                                          KioskPageState pageState, WallTime since) {
  if (pageState != KioskPageState::session) return KioskSwapDecision::apply;
  if (!endRequestedAt)
    return now - since < seconds(kSessionGraceSeconds) ? KioskSwapDecision::wait : KioskSwapDecision::requestEnd;
  return now - *endRequestedAt < seconds(kEndAnswerSeconds) ? KioskSwapDecision::wait : KioskSwapDecision::apply;
}

bool KioskCampaignService::_switchNowNow(WallTime t) {
  if (!approvedUntil) return false;
  if (t > *approvedUntil) {
    approvedCampaignId.reset();
    approvedUntil.reset();
    return false;
  }
  if (!pending || pending->campaignId != approvedCampaignId) return false;
  approvedCampaignId.reset();
  approvedUntil.reset();
  if (pageState == KioskPageState::session) endSessionRequests.set(endSessionRequests.value() + 1);
  _log(pending->label() + " was approved on this screen; switching now");
  return true;
}

void KioskCampaignService::_show(const KioskPayload& version) {
  current = version;
  pending.reset();
  ending = false;
  pageState = KioskPageState::none;
  lastStateAt = now();
  failures = 0;
  backoffUntil.reset();
  notifyListeners();
}

void KioskCampaignService::_evaluate() {
  WallTime t = now();
  WallTime wall = KioskClock::wall(t, schedule.timeZone);
  std::vector<KioskScheduleEntry> candidates;
  for (const auto& e : schedule.campaigns) {
    if (readyVersionIds.count(e.payload.versionId)) {
      candidates.push_back(e);
    } else if (current && e.payload.campaignId == current->campaignId) {
      KioskScheduleEntry onScreen = e;
      onScreen.payload = *current;  // the version on screen follows the new schedule meanwhile
      candidates.push_back(onScreen);
    }
  }
  if (downloading && current) {
    auto due = KioskScheduleResolver::activeAtWall(wall, schedule.campaigns);
    if (due && !readyVersionIds.count(due->payload.versionId) && due->payload.campaignId != current->campaignId)
      return;  // the pass that is fetching it evaluates again when it ends
  }
  auto winner = KioskScheduleResolver::activeAtWall(wall, candidates);

  std::string summary = "schedule: " + std::to_string(schedule.campaigns.size()) + " campaign(s); ";
  summary += winner ? "now showing " + winner->payload.label() + " (" + winner->schedule.describe() + ")"
                    : std::string("nothing scheduled now; signage");
  if (auto change = KioskScheduleResolver::nextChangeWall(wall, candidates))
    summary += "; next change " + KioskScheduleResolver::describeChange(wall, *change);
  if (summary != lastSummary) {
    lastSummary = summary;
    _log(summary);
  }

  std::optional<KioskPayload> v;
  if (winner) v = winner->payload;
  bool same = v.has_value() == current.has_value() && (!v || v->versionId == current->versionId);
  if (same) {
    pending.reset();
    ending = false;
  } else if (current) {
    if (v && (!pending || pending->versionId != v->versionId)) {
      pending = v;
      ending = false;
      pendingSince = t;
      endRequestedAt.reset();
      _log(v->label() + " is due; switches once the session ends");
    } else if (!v && !ending) {
      ending = true;
      pending.reset();
      pendingSince = t;
      endRequestedAt.reset();
      _log(current->label() + " is not scheduled now; signage once the session ends");
    }
  } else if (v) {
    _log("starting " + v->label() + " at " + kioskPageWhere(v->playerUrl));
    _show(*v);
  }
}

void KioskCampaignService::_updateBreak() {
  WallTime t = now();
  std::optional<KioskInterrupt> next;
  if (currentBreak && currentBreak->activeAt(t)) {
    next = currentBreak;  // a break in progress keeps its own times
  } else if (current && pageState != KioskPageState::session) {
    next = schedule.interruptAt(t);
  }
  if (next.has_value() == currentBreak.has_value() && (!next || next->id == currentBreak->id)) return;
  if (!next) {
    _log("break over: kiosk back on screen");
  } else {
    _log("break for approved content" + (next->name ? " (" + *next->name + ")" : std::string()) + " until " +
         isoUtcMillis(next->endsAt));
  }
  currentBreak = next;
  pageState = KioskPageState::none;
  lastStateAt = t;
  notifyListeners();
}

}  // namespace lv
