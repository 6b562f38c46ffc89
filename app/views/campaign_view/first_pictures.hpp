// The first picture of each zone of a campaign, decoded before the campaign view paints it.
// While the campaign's media download, each zone whose first item is a plain local picture has
// it prepared at the size that zone will get in the area the campaign view is to fill, so the
// view's first frame copies ready pictures instead of decoding them.
#pragma once

#include "models/compaign_model.hpp"

namespace lv::campaign_view {

void prepareFirstPictures(const Campaign& campaign, int areaWidth, int areaHeight);

}  // namespace lv::campaign_view
