#include "views/campaign_view/first_pictures.hpp"

#include "views/campaign_view/picture_preparation.hpp"
#include "views/campaign_view/zone_drawing.hpp"
#include "views/campaign_view/zone_placement.hpp"

namespace lv::campaign_view {

void FirstPictures::follow(const std::shared_ptr<Campaign>& campaign, int areaWidth, int areaHeight) {
  if (campaign == campaign_ && areaWidth == width_ && areaHeight == height_) return;
  forget();
  if (!campaign || !campaign->zones || areaWidth < 2 || areaHeight < 2) return;
  campaign_ = campaign;
  width_ = areaWidth;
  height_ = areaHeight;
  base_ = zoneBaseOf(*campaign, *campaign->zones);
  for (const auto& zone : *campaign->zones) {
    if (!zone || !zone->mediaItems || zone->mediaItems->empty() || !zone->mediaItems->front()) continue;
    zonesByFirstItem_[zone->mediaItems->front().get()].push_back(zone.get());
    prepare(*zone);
  }
}

void FirstPictures::itemReady(const MediaItem& item) {
  auto found = zonesByFirstItem_.find(&item);
  if (found == zonesByFirstItem_.end()) return;
  for (const CampaignZone* zone : found->second) prepare(*zone);
}

void FirstPictures::forget() {
  campaign_.reset();
  width_ = height_ = 0;
  base_.reset();
  zonesByFirstItem_.clear();
}

void FirstPictures::prepare(const CampaignZone& zone) const {
  if (!zone.mediaItems || zone.mediaItems->empty() || !zone.mediaItems->front()) return;
  std::optional<std::string> path = preparablePictureFile(*zone.mediaItems->front());
  if (!path) return;  // not on disk yet, or not a plain picture
  int width = 0, height = 0;
  zonePixelSize(base_, zone, width_, height_, &width, &height);
  preparePicture(*path, PictureFit::fill, width, height);
}

}  // namespace lv::campaign_view
