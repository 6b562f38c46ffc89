// Whether a rebuilt zone still shows the same media list.
#pragma once

#include "models/compaign_model.hpp"

namespace lv {

// True for the same list object; false for different lengths; otherwise true when each pair is
// the same item or writes the same JSON (MediaItem::toJson, which leaves out dataFeed and
// adScheduleRules).
bool sameMediaItems(const MediaItemList& a, const MediaItemList& b);

}  // namespace lv
