// What the screen above hands one zone media loop: the zone's items and the campaign around
// them, under a stable identity that keeps the loop alive across rebuilds.
#pragma once

#include <optional>
#include <string>

#include "models/compaign_model.hpp"
#include "views/campaign_view/zone_media_items.hpp"

namespace lv::campaign_view {

struct VideoPlaylistWidget {
  // "3" for campaign zone 3, "3.2" for layer 2 of a composition in zone 3, "trigger-<i>".
  std::string zoneId;
  ZoneMediaItems mediaItems;  // may be empty
  std::optional<std::string> campaignId;  // "trigger:<id>" for trigger content
  CampaignList playerCampaigns;           // the whole campaign list of the content on screen
  std::optional<CampaignSchedule> campaignSchedule;
  // "<campaignId>_<zoneId>" for campaign zones, "<campaignId or empty>_<zoneId>.<layer>" for
  // composition layers; a loop lives while its identity stays the same.
  std::string identity;
  // The campaigns a composition in this zone may take its layers from; none: every campaign of
  // the content but the zone's own. A composition's layers may not link back to a campaign that
  // is already open above them, so no composition can expand into itself.
  std::optional<CampaignList> linkableCampaigns;
  int compositionDepth = 0;  // 0 for a campaign zone, 1 for a layer of a composition, ...

  // Trigger content: a campaign id that begins "trigger:".
  bool isTrigger() const;
};

// Helpers over campaign media items shared by the loop and its drawing.
std::string mediaTypeOf(const MediaItem& item);  // lower case, empty when none
// Empty when none; the item's own text, not a copy (an address can be megabytes long).
const std::string& mediaUrlOf(const MediaItem& item);
std::string idOr(const MediaItem& item, const std::string& fallback);
// The settings' "duration" when above 0, else 15 seconds.
long long itemDurationSeconds(const MediaItem& item);
// Nested zones not empty, or media type "campaign" or "composition".
bool isNestedCampaign(const MediaItem& item);
size_t nestedZoneCount(const MediaItem& item);
// The campaigns a composition in the zone may link to (see linkableCampaigns).
CampaignList linkableCampaignsOf(const VideoPlaylistWidget& zone);
// The list without that campaign (nullptr: the list unchanged).
CampaignList campaignsWithout(const CampaignList& list, const CampaignPtr& campaign);
// Deeper compositions are not opened: legitimate layouts nest a few levels at most.
inline constexpr int kMaxCompositionDepth = 8;
// An empty item (what an empty list resolves to).
MediaItemPtr blankMediaItem();

}  // namespace lv::campaign_view
