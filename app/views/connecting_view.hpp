// Shown while the player connects (and in its initial and failure states).
#pragma once

#include "views/view.hpp"

namespace lv {

class ConnectingView : public View {
 public:
  ConnectingView();
};

}  // namespace lv
