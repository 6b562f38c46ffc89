#include "view_models/campaign_media_collection.hpp"

#include "core/text.hpp"
#include "models/compaign_ads.hpp"

namespace lv {

namespace {

bool textHolds(const OptText& text, std::string_view part) {
  return text && std::string_view(*text).find(part) != std::string_view::npos;
}

// Web applications, HTML, text, shapes and inline SVG are shown as they are, never fetched.
constexpr std::string_view kTypesShownAsTheyAre[] = {"web_app_instance", "text/html", "text", "shape"};

void visitZones(const std::optional<ZoneList>& zones, MediaItemList& out) {
  if (!zones) return;
  for (const auto& zone : *zones) {
    if (!zone || !zone->mediaItems) continue;
    for (const auto& item : *zone->mediaItems) {
      if (!item || shownWithoutDownload(*item)) continue;
      if (isNestedCampaignMediaItem(*item)) {
        visitZones(item->zones, out);
        continue;
      }
      if (!collectionUrlOf(*item).empty()) out.push_back(item);
    }
  }
}

}  // namespace

const CampaignList& campaignListOf(const CampaignResponsePtr& response) {
  static const CampaignList none;
  if (!response || !response->data || !response->data->playerCampaigns) return none;
  return *response->data->playerCampaigns;
}

// Compared in place: the walks over every item of a large campaign run on the main loop, where
// a copy per item and check adds up.
bool hasType(const MediaItem& item, std::string_view type) {
  return item.mediaType && equalsIgnoringAsciiCase(*item.mediaType, type);
}

bool shownWithoutDownload(const MediaItem& item) {
  for (std::string_view type : kTypesShownAsTheyAre)
    if (hasType(item, type)) return true;
  if (hasType(item, "content") && item.settings && item.settings->kind) {
    const std::string& kind = *item.settings->kind;
    if (containsIgnoringAsciiCase(kind, "web-app") || containsIgnoringAsciiCase(kind, "web_app")) return true;
  }
  return textHolds(item.mediaUrl, "<svg");
}

bool isNestedCampaignMediaItem(const MediaItem& item) {
  return hasType(item, "campaign") || hasType(item, "composition") || (item.zones && !item.zones->empty());
}

std::string collectionUrlOf(const MediaItem& item) {
  if (MediaItemAdExtensions::isAd(item)) {
    std::string creative = MediaItemAdExtensions::adRemoteCreativeUrl(item);
    return creative.empty() ? item.mediaUrl.value_or("") : creative;
  }
  if (hasType(item, "sticker") && item.settings && item.settings->remoteSrc) return *item.settings->remoteSrc;
  return item.mediaUrl.value_or("");
}

MediaItemList collectCampaignMedia(const CampaignList& campaigns) {
  MediaItemList out;
  for (const auto& campaign : campaigns)
    if (campaign) visitZones(campaign->zones, out);
  return out;
}

}  // namespace lv
