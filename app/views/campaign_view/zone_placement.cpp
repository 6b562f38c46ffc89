#include "views/campaign_view/zone_placement.hpp"

#include "utils/zone_canvas.hpp"

namespace lv::campaign_view {

std::optional<Resolution> zoneBaseOf(const Campaign& campaign, const ZoneList& zones) {
  if (!campaign.canvas && !campaign.resolution) return std::nullopt;
  return ZoneCanvas::resolve(campaign.canvas, campaign.resolution, zones);
}

Placement zonePlacementOf(const CampaignZone& zone) {
  return Placement{static_cast<double>(zone.x.value_or(0)), static_cast<double>(zone.y.value_or(0)),
                   static_cast<double>(zone.width.value_or(0)), static_cast<double>(zone.height.value_or(0))};
}

void zonePixelSize(const std::optional<Resolution>& base, const CampaignZone& zone, int areaWidth, int areaHeight,
                   int* width, int* height) {
  // A base side of 0 means one unit per pixel, as in the view's placement box.
  const double baseWidth = base ? static_cast<double>(*base->width) : 0;
  const double baseHeight = base ? static_cast<double>(*base->height) : 0;
  GdkRectangle area = placementBoxChildArea(zonePlacementOf(zone), areaWidth, areaHeight, baseWidth, baseHeight);
  *width = area.width;
  *height = area.height;
}

}  // namespace lv::campaign_view
