// The screen of a campaign that may not play now: a white screen under the background image
// (covering, cropped), with the status image and two lines of status text centred on it.
#pragma once

#include "views/view.hpp"

namespace lv::campaign_view {

class NotScheduledView : public View {
 public:
  NotScheduledView();
};

}  // namespace lv::campaign_view
