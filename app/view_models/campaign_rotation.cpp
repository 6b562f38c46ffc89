#include "view_models/campaign_rotation.hpp"

#include <chrono>

#include "core/text.hpp"
#include "utils/log_format.hpp"
#include "services/now_playing.hpp"
#include "view_models/model_log.hpp"
#include "view_models/rotation_schedule.hpp"

namespace lv {

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }
std::string optBoolText(const OptBool& b) { return b ? boolText(*b) : "null"; }
// For console lines: a name is the CMS's text, of any length.
std::string nameText(const Campaign& c) { return formatForLog(c.campaign_name); }
size_t zoneCount(const Campaign& c) { return c.zones ? c.zones->size() : 0; }

// A whole number from the parameter's text form; `fallback` when absent or not whole.
long long wholeNumberParam(const json& params, const char* key, long long fallback) {
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  return parseStrictInt(textForm(*it)).value_or(fallback);
}

std::optional<std::string> textParam(const json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return std::nullopt;
  return textForm(*it);
}

}  // namespace

const CampaignList* CampaignRotation::list() const {
  if (!c_.campaigns || !c_.campaigns->data || !c_.campaigns->data->playerCampaigns) return nullptr;
  return &*c_.campaigns->data->playerCampaigns;
}

int CampaignRotation::count() const {
  const CampaignList* l = list();
  return l ? static_cast<int>(l->size()) : 0;
}

bool CampaignRotation::periodHolds(const Period& period, WallTime now) {
  if (!period.date || !period.date->start || !period.date->end) return false;
  auto start = campaignPeriodDate(*period.date->start);
  auto end = campaignPeriodDate(*period.date->end);
  if (!start || !end || !periodDateInRange(*start, *end, now)) return false;
  if (!period.days || !campaignDayAllowed(*period.days, now)) return false;
  if (!period.time || !period.time->from || !period.time->to) return false;
  return campaignTimeInRange(*period.time->from, *period.time->to, now);
}

int CampaignRotation::scheduledDurationAt(int index) {
  const CampaignList* l = list();
  if (!l || index < 0 || index >= static_cast<int>(l->size()) || !(*l)[index]) return 0;
  const Campaign& campaign = *(*l)[index];
  const std::string at = std::to_string(index);
  if (!campaign.campaign_schedule) {
    consoleLine("Index: " + at + ", Duration: 15 seconds, Always Play: true (default, no schedule)");
    return kDefaultSeconds;
  }
  const CampaignSchedule& schedule = *campaign.campaign_schedule;
  const WallTime now = Clock::instance().now();
  bool eligible = schedule.always_play.value_or(false);
  if (!eligible && schedule.restrictions && !schedule.restrictions->empty() && c_.checkRestrictions)
    eligible = c_.checkRestrictions(*schedule.restrictions);
  if (!eligible && schedule.period) eligible = periodHolds(*schedule.period, now);

  int result = 0;
  if (eligible) {
    long long seconds = 0;
    if (campaign.campaign_settings && campaign.campaign_settings->duration)
      seconds = parseStrictInt(*campaign.campaign_settings->duration).value_or(0);
    result = seconds < 1 ? kDefaultSeconds : seconds > 86400 * 365 ? 86400 * 365 : static_cast<int>(seconds);
  }
  const size_t restrictionCount = schedule.restrictions ? schedule.restrictions->size() : 0;
  consoleLine("Index: " + at + ", Duration: " + std::to_string(result) +
              " seconds, Always Play: " + optBoolText(schedule.always_play));
  modelDebug("_durationForCampaignAt(" + at + ") -> " + std::to_string(result) + " (alwaysPlay=" +
             optBoolText(schedule.always_play) + " restrictions=" + std::to_string(restrictionCount) +
             " hasPeriod=" + boolText(schedule.period.has_value()) + ")");
  return result;
}

int CampaignRotation::durationAt(int index) {
  int scheduled = scheduledDurationAt(index);
  if (scheduled >= 1) return scheduled;
  const CampaignList* l = list();
  if (l && index >= 0 && index < static_cast<int>(l->size()) && (*l)[index] &&
      c_.onDemand.isFor((*l)[index]->campaign_id))
    return kDefaultSeconds;
  return 0;
}

void CampaignRotation::armTimer(int seconds) {
  if (c_.campaignTimer) c_.campaignTimer->cancel();
  c_.campaignTimer = Clock::instance().oneShot(std::chrono::seconds(seconds), c_.campaignStep);
}

void CampaignRotation::startTimer() {
  if (c_.campaignTimer) c_.campaignTimer->cancel();
  int seconds = currentDuration();
  if (seconds > 0) {
    armTimer(seconds);
    return;
  }
  consoleLine("Campaign not in schedule, skipping timer setup.");
  c_.campaignStep();
}

void CampaignRotation::step() {
  const int n = count();
  if (n == 0) {
    consoleLine("MQTT_LOGS:: _updateIndexForCampain skipped (no campaigns). Cancelling campaign timer.");
    if (c_.campaignTimer) c_.campaignTimer->cancel();
    c_.campaignTimer.reset();
    c_.campaignIndex = 0;
    c_.state = MqttState::noContent;
    c_.notify();
    return;
  }
  const CampaignList& campaigns = *list();
  const WallTime now = Clock::instance().now();
  if (c_.onDemand.expireIfDone(now)) modelDebug("on-demand finished; back to the normal rotation");

  // A counted play whose campaign left the list could never count down: end it.
  if (c_.onDemand.campaignId && c_.onDemand.remaining) {
    bool listed = false;
    for (const auto& campaign : campaigns) listed = listed || (campaign && c_.onDemand.isFor(campaign->campaign_id));
    if (!listed) {
      modelDebug("on-demand " + *c_.onDemand.campaignId + " ended: the campaign is no longer published to this player");
      c_.onDemand.stop();
    }
  }

  std::optional<int> chosen;
  int seconds = 0;
  for (int k = 1; k <= n && !chosen; ++k) {
    int j = ((c_.campaignIndex % n) + n + k) % n;
    if (!campaigns[j] || !isPlayable(*campaigns[j])) continue;
    int d = durationAt(j);
    if (d > 0) {
      chosen = j;
      seconds = d;
    }
  }

  if (!chosen) {
    consoleLine("MQTT_LOGS:: _updateIndexForCampain: no playable+eligible campaign right now. Rechecking in 30s.");
    modelDebug("_updateIndexForCampain: no playable+eligible campaign among " + std::to_string(n) +
               " (durations all 0) -> noContent, recheck in 30s");
    armTimer(kRecheckSeconds);
    c_.state = MqttState::noContent;
    reports_.publishNowPlaying(NowPlaying::noContent(now));
    c_.lastPlayingAnnouncement.reset();
    c_.notify();
    return;
  }

  const int j = *chosen;
  const Campaign& campaign = *campaigns[j];
  c_.campaignIndex = j;
  std::string reason = "scheduled";
  if (c_.onDemand.isFor(campaign.campaign_id)) {
    c_.onDemand.countPlay();
    reason = "on_demand";
  }
  const std::string id = campaign.campaign_id.value_or(std::string());
  if (!id.empty()) {
    std::optional<int> zones;
    if (campaign.zones) zones = static_cast<int>(campaign.zones->size());
    reports_.publishNowPlaying(
        NowPlaying::campaign(id, seconds, campaign.campaign_name, campaign.playback_type, reason, now, zones));
  }
  consoleLine("[Campaign] Rotating to index " + std::to_string(j) + " of " + std::to_string(n) + " (" +
              nameText(campaign) + ", composition=" + boolText(campaign.isCompositionLayout()) + ")");
  reports_.announcePlaying(campaign.campaign_name, campaign.campaign_id);
  if (c_.state == MqttState::noContent) {
    modelDebug("_updateIndexForCampain: campaign eligible again -> leaving noContent for campaignScreen");
    c_.state = MqttState::campaignScreen;
  }
  c_.notify();
  armTimer(seconds);
}

void CampaignRotation::selectPlayableIndex() {
  const CampaignList* l = list();
  if (!l || l->empty()) return;
  const int n = static_cast<int>(l->size());
  if (c_.campaignIndex >= n || c_.campaignIndex < 0) c_.campaignIndex = 0;
  const CampaignPtr& current = (*l)[c_.campaignIndex];
  if (!current || !isPlayable(*current)) {
    if (auto next = nextPlayableIndex(*l, c_.campaignIndex)) c_.campaignIndex = *next;
  }
  const CampaignPtr& active = (*l)[c_.campaignIndex];
  consoleLine("[Campaign] Active campaign index " + std::to_string(c_.campaignIndex) + " (" +
              (active ? nameText(*active) : "null") +
              ", composition=" + boolText(active && active->isCompositionLayout()) + ", " +
              std::to_string(active ? zoneCount(*active) : 0) + " zones)");
}

std::optional<int> CampaignRotation::nextPlayableIndex(const CampaignList& campaigns, int start) {
  const int n = static_cast<int>(campaigns.size());
  if (n == 0) return std::nullopt;
  for (int k = 0; k < n; ++k) {
    int j = (((start % n) + n) % n + k) % n;
    if (campaigns[j] && isPlayable(*campaigns[j])) return j;
  }
  return std::nullopt;
}

bool CampaignRotation::isPlayable(const Campaign& campaign) {
  if (campaign.is_paused.value_or(false)) return false;
  return c_.onDemand.allows(campaign.campaign_id, campaign.isOnDemand());
}

void CampaignRotation::playOnDemand(const json& message) {
  const json& params = message.contains("data") && message["data"].is_object() ? message["data"] : message;
  const std::optional<std::string> id = params.is_object() ? textParam(params, "campaign_id") : std::nullopt;
  const long long repeat = params.is_object() ? wholeNumberParam(params, "repeat", 1) : 1;
  const std::optional<std::string> mode = params.is_object() ? textParam(params, "mode") : std::nullopt;
  const std::string idText = id.value_or("null");

  if (c_.kioskShowing && c_.kioskShowing()) {
    reports_.publishWarning("On-demand " + idText + " not played: a kiosk campaign is showing on this screen");
    return;
  }
  const CampaignList* l = list();
  std::optional<int> found;
  if (l && id) {
    for (size_t i = 0; i < l->size() && !found; ++i)
      if ((*l)[i] && (*l)[i]->campaign_id == *id) found = static_cast<int>(i);
  }
  if (!found) {
    reports_.publishWarning("On-demand " + idText + " skipped: not published to this player");
    return;
  }
  if (!c_.onDemand.start(id, repeat, mode.value_or("play"), Clock::instance().now())) return;
  modelDebug("on-demand " + idText + " started (repeat " + std::to_string(repeat) + ", mode " + c_.onDemand.mode + ")");
  if (c_.onDemand.mode != "play") return;
  const int n = static_cast<int>(l->size());
  c_.campaignIndex = (*found + n - 1) % n;
  if (c_.campaignTimer) c_.campaignTimer->cancel();
  c_.campaignStep();
}

void CampaignRotation::stopOnDemand() {
  if (!c_.onDemand.campaignId) return;
  modelDebug("on-demand " + *c_.onDemand.campaignId + " stopped by the CMS");
  c_.onDemand.stop();
  if (c_.campaignTimer) c_.campaignTimer->cancel();
  c_.campaignStep();
}

}  // namespace lv
