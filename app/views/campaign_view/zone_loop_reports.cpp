// Where the loop hands its plays to the reports, and the advertising run that times an
// advertising item.
#include "core/json.hpp"
#include "models/compaign_ads.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {
bool isTriggerContent(const std::optional<std::string>& campaignId) {
  return campaignId && campaignId->rfind("trigger:", 0) == 0;
}
}  // namespace

void VideoPlaylistWidgetState::_reportPlay() {
  const WallTime start = lastBoundary;
  const WallTime now = Clock::instance().now();
  lastBoundary = now;
  if (widget_.mediaItems.empty()) return;
  MediaItemPtr item = resolvedItemAt(mediaIndex);
  if (!item || !item->item_id || item->item_id->empty()) return;
  const bool trigger = isTriggerContent(widget_.campaignId);
  if (!trigger && env_->kioskShowing()) return;
  if (mediaShown == MediaShown::notYet) {
    zonePrint("[LOG] Proof of play: " + *item->item_id + " not recorded, its media was never shown");
    return;
  }
  std::string reason = "scheduled";
  if (trigger)
    reason = "interactivity";
  else if (widget_.campaignId && env_->isOnDemandNow && env_->isOnDemandNow(*widget_.campaignId))
    reason = "on_demand";
  PopPlay play;
  play.contentId = *item->item_id;
  play.startedAt = start;
  play.durationSec = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
  play.status = "completed";
  play.reason = reason;
  play.userTouched = false;
  play.campaignId = widget_.campaignId;
  if (auto zone = parseStrictInt(widget_.zoneId); zone && widget_.zoneId.find_first_of(" \t.+") == std::string::npos)
    play.zoneId = *zone;
  env_->recordPlay(play);
}

void VideoPlaylistWidgetState::_sendAdProofOfPlay(const MediaItemPtr& item, const std::string& status,
                                                  std::optional<int> completionPercent,
                                                  std::optional<std::string> errorMessage) {
  if (!item || !isAd(*item)) return;
  if (status == "completed") {
    if (adCompletedSent) return;
    adCompletedSent = true;
  }
  AdProofOfPlayContext context;
  context.playerCode = env_->playerCode();
  context.campaignId = widget_.campaignId.value_or("");
  context.status = status;
  context.zoneId = _parseZoneId();
  if (completionPercent) context.completionPercent = *completionPercent;
  context.errorMessage = std::move(errorMessage);
  AdProofOfPlayRequest request = MediaItemAdExtensions::toProofOfPlayRequest(*item, context);
  const OptText adCampaign = item->settings ? item->settings->ad_campaign_id : std::nullopt;
  zonePrint("[AdPoP] Scheduling proof-of-play (status=" + status + ") → zone=" + std::to_string(context.zoneId) +
            ", ad_campaign_id=" + (adCampaign && !adCampaign->empty() ? *adCampaign : std::string("(missing)")));
  env_->reportAdProofOfPlay(request);
}

void VideoPlaylistWidgetState::_ensureAdSlotProofOfPlaySession(const MediaItemPtr& item) {
  if (!isAd(*item)) return;
  const std::string creative = env_->adCreativeUrl(*item);
  if (creative.empty()) {
    zonePrint("[AdPoP] Waiting for creative URL (" + idOr(*item, "") + ")");
    return;
  }
  const std::string key = idOr(*item, "") + "|" + creative;
  if (adRunKey == key && durationTimer && durationTimer->active()) return;
  if (adRunKey != key) adCompletedSent = adNotShownSent = false;
  adRunKey = key;
  long long d = item->settings && item->settings->duration ? *item->settings->duration : 0;
  if (d < 1) {
    zonePrint("[AdPoP] Ad slot duration missing, defaulting to 15s");
    d = 15;
  }
  zonePrint("[AdPoP] Ad slot session started: id=" + idOr(*item, "") + ", zone=" + widget_.zoneId +
            ", duration=" + std::to_string(d) + "s (proof-of-play on completion only)");
  _startMediaLoop(d, item);
}

int VideoPlaylistWidgetState::_parseZoneId() const {
  const std::string& z = widget_.zoneId;
  size_t dot = z.rfind('.');
  if (dot != std::string::npos) {
    if (auto n = parseStrictInt(z.substr(dot + 1))) return static_cast<int>(*n);
  }
  if (auto n = parseStrictInt(z)) return static_cast<int>(*n);
  return 0;
}

}  // namespace lv::campaign_view
