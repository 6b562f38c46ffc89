// What the screen above hands one zone media loop: the zone's items and the campaign around
// them, under a stable identity that keeps the loop alive across rebuilds.
#pragma once

#include <optional>
#include <string>

#include "models/compaign_model.hpp"

namespace lv::campaign_view {

struct VideoPlaylistWidget {
  // "3" for campaign zone 3, "3.2" for layer 2 of a composition in zone 3, "trigger-<i>".
  std::string zoneId;
  MediaItemList mediaItems;  // play order; never null entries by convention, may be empty
  std::optional<std::string> campaignId;  // "trigger:<id>" for trigger content
  CampaignList playerCampaigns;           // the whole campaign list of the content on screen
  std::optional<CampaignSchedule> campaignSchedule;
  // "<campaignId>_<zoneId>" for campaign zones, "<campaignId or empty>_<zoneId>.<layer>" for
  // composition layers; a loop lives while its identity stays the same.
  std::string identity;

  // Trigger content: a campaign id that begins "trigger:".
  bool isTrigger() const;
};

// Helpers over campaign media items shared by the loop and its drawing.
std::string mediaTypeOf(const MediaItem& item);  // lower case, empty when none
std::string mediaUrlOf(const MediaItem& item);   // empty when none
std::string idOr(const MediaItem& item, const std::string& fallback);
// The settings' "duration" when above 0, else 15 seconds.
long long itemDurationSeconds(const MediaItem& item);
// Nested zones not empty, or media type "campaign" or "composition".
bool isNestedCampaign(const MediaItem& item);
size_t nestedZoneCount(const MediaItem& item);
// An empty item (what an empty list resolves to).
MediaItemPtr blankMediaItem();

}  // namespace lv::campaign_view
