// The first picture of each zone of a campaign, decoded before the campaign view paints it.
// While the campaign's media download, each zone whose first item is a plain local picture has
// it prepared at the size that zone will get in the area the campaign view is to fill, so the
// view's first frame copies ready pictures instead of decoding them. The zones are looked at
// once per campaign, and each downloaded item then only reaches the zones it comes first in: a
// run over every item of a large campaign never walks every zone again for each of them.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "models/compaign_model.hpp"

namespace lv::campaign_view {

class FirstPictures {
 public:
  // The campaign the next run shows, in an area of that size; the zones whose first picture is
  // on disk already are prepared now. Nothing happens for the campaign and area in hand.
  void follow(const std::shared_ptr<Campaign>& campaign, int areaWidth, int areaHeight);
  // The item's medium is on disk: the zones it comes first in have their picture prepared.
  void itemReady(const MediaItem& item);

 private:
  void forget();
  void prepare(const CampaignZone& zone) const;

  std::shared_ptr<Campaign> campaign_;
  int width_ = 0;
  int height_ = 0;
  std::optional<Resolution> base_;
  std::unordered_map<const MediaItem*, std::vector<const CampaignZone*>> zonesByFirstItem_;
};

}  // namespace lv::campaign_view
