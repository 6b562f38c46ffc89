// The 8-second check: the campaign's restrictions, and in zones that hold advertising the
// schedule of the current item.
#include <algorithm>

#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

void VideoPlaylistWidgetState::_checkCampaignRestrictions() {
  const auto& schedule = widget_.campaignSchedule;
  if (!schedule || !env_->checkRestrictions) return;
  if (schedule->always_play.value_or(false)) return;
  if (!schedule->restrictions || schedule->restrictions->empty()) return;
  if (env_->isOnDemandNow && env_->isOnDemandNow(widget_.campaignId.value_or(""))) return;
  if (env_->checkRestrictions(*schedule->restrictions)) return;
  zonePrint("🛑 PERIODIC CHECK: Campaign restrictions FAILED → Stopping media", ConsoleColour::red);
  zonePrint("⏸️  Media was playing but campaign restrictions no longer allow it", ConsoleColour::yellow);
  _stopMedia();
}

bool VideoPlaylistWidgetState::_isScheduleAllowedForCurrentMedia() const {
  if (disposed || !env_->checkRestrictions) return false;
  MediaItemPtr slot = slotMedia();
  if (isAd(*slot)) return scheduleAllows(*slot);
  return scheduleAllows(*resolvedItemAt(mediaIndex));
}

void VideoPlaylistWidgetState::_checkAdSlotSchedule() {
  if (!holdsAds)
    holdsAds = std::any_of(widget_.mediaItems.begin(), widget_.mediaItems.end(),
                           [this](const MediaItemPtr& item) { return item && isAd(*item); });
  if (!*holdsAds) return;
  const bool allowed = _isScheduleAllowedForCurrentMedia();
  if (allowed == lastAllowed) return;
  lastAllowed = allowed;
  if (allowed) {
    adFailedReported = false;
    _initializeNextMedia();
    return;
  }
  _stopMedia();
  MediaItemPtr slot = slotMedia();
  if (isAd(*slot) && !adFailedReported) {
    adFailedReported = true;
    _sendAdProofOfPlay(slot, "failed", std::nullopt, std::string("restrictions_failed"));
  }
  _scheduleAdSlotRecheck();
  requestRedraw();
}

}  // namespace lv::campaign_view
