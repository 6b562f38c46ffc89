#include "views/campaign_view/video_playlist_widget.hpp"

#include "core/text.hpp"

namespace lv::campaign_view {

bool VideoPlaylistWidget::isTrigger() const { return campaignId && startsWith(*campaignId, "trigger:"); }

std::string mediaTypeOf(const MediaItem& item) { return toLower(item.mediaType.value_or("")); }
const std::string& mediaUrlOf(const MediaItem& item) {
  static const std::string none;
  return item.mediaUrl ? *item.mediaUrl : none;
}
std::string idOr(const MediaItem& item, const std::string& fallback) { return item.id.value_or(fallback); }

long long itemDurationSeconds(const MediaItem& item) {
  if (item.settings && item.settings->duration && *item.settings->duration > 0) return *item.settings->duration;
  return 15;
}

size_t nestedZoneCount(const MediaItem& item) { return item.zones ? item.zones->size() : 0; }

bool isNestedCampaign(const MediaItem& item) {
  if (nestedZoneCount(item) > 0) return true;
  std::string type = mediaTypeOf(item);
  return type == "campaign" || type == "composition";
}

CampaignList linkableCampaignsOf(const VideoPlaylistWidget& zone) {
  if (zone.linkableCampaigns) return *zone.linkableCampaigns;
  CampaignList out;
  for (const CampaignPtr& c : zone.playerCampaigns)
    if (c && !(zone.campaignId && c->campaign_id == zone.campaignId)) out.push_back(c);
  return out;
}

CampaignList campaignsWithout(const CampaignList& list, const CampaignPtr& campaign) {
  CampaignList out;
  for (const CampaignPtr& c : list)
    if (c != campaign) out.push_back(c);
  return out;
}

MediaItemPtr blankMediaItem() { return std::make_shared<MediaItem>(); }

}  // namespace lv::campaign_view
