// Where a campaign's zones go: the base their coordinates are given on and each zone's
// rectangle on that base, as the campaign view places them and as the first pictures of a
// campaign are sized before the view exists.
#pragma once

#include <optional>

#include "models/compaign_model.hpp"
#include "views/campaign_view/placement_box.hpp"

namespace lv::campaign_view {

// None: the zone coordinates are screen pixels.
std::optional<Resolution> zoneBaseOf(const Campaign& campaign, const ZoneList& zones);
Placement zonePlacementOf(const CampaignZone& zone);
// The pixel size of a zone in an area of areaWidth x areaHeight that shows the campaign.
void zonePixelSize(const std::optional<Resolution>& base, const CampaignZone& zone, int areaWidth, int areaHeight,
                   int* width, int* height);

}  // namespace lv::campaign_view
