#include "views/campaign_view/video_playlist_widget.hpp"

#include "core/text.hpp"

namespace lv::campaign_view {

bool VideoPlaylistWidget::isTrigger() const { return campaignId && startsWith(*campaignId, "trigger:"); }

std::string mediaTypeOf(const MediaItem& item) { return toLower(item.mediaType.value_or("")); }
std::string mediaUrlOf(const MediaItem& item) { return item.mediaUrl.value_or(""); }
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

MediaItemPtr blankMediaItem() { return std::make_shared<MediaItem>(); }

}  // namespace lv::campaign_view
