#include "views/campaign_view/first_pictures.hpp"

#include "views/campaign_view/picture_preparation.hpp"
#include "views/campaign_view/zone_drawing.hpp"
#include "views/campaign_view/zone_placement.hpp"

namespace lv::campaign_view {

void prepareFirstPictures(const Campaign& campaign, int areaWidth, int areaHeight) {
  if (areaWidth < 2 || areaHeight < 2 || !campaign.zones) return;
  const ZoneList& zones = *campaign.zones;
  const std::optional<Resolution> base = zoneBaseOf(campaign, zones);
  for (const auto& zone : zones) {
    if (!zone || !zone->mediaItems || zone->mediaItems->empty() || !zone->mediaItems->front()) continue;
    std::optional<std::string> path = preparablePictureFile(*zone->mediaItems->front());
    if (!path) continue;  // not on disk yet, or not a plain picture
    int width = 0, height = 0;
    zonePixelSize(base, *zone, areaWidth, areaHeight, &width, &height);
    preparePicture(*path, PictureFit::fill, width, height);
  }
}

}  // namespace lv::campaign_view
