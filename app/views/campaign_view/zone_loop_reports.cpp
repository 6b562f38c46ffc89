// Where the loop hands its plays to the reports, and the advertising run that times an
// advertising item.
#include "core/json.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

void VideoPlaylistWidgetState::_reportPlay() {
  WallTime start = lastBoundary;
  lastBoundary = Clock::instance().now();
  MediaItemPtr item = widget_.mediaItems.empty() ? nullptr : resolvedItemAt(mediaIndex);
  env_->reportPlay(ZonePlay{widget_, item, start, lastBoundary});
}

void VideoPlaylistWidgetState::_sendAdProofOfPlay(const MediaItemPtr& item, const std::string& status,
                                                  std::optional<int> completionPercent,
                                                  std::optional<std::string> errorMessage) {
  if (!item || !isAd(*item)) return;
  if (status == "completed") {
    if (adCompletedSent) return;
    adCompletedSent = true;
  }
  env_->sendAdProofOfPlay(ZoneAdProof{widget_, item, status, completionPercent, errorMessage, _parseZoneId()});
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
  if (adRunKey != key) adCompletedSent = false;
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
