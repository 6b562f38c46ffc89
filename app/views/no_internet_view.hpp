// Shown while the internet cannot be reached.
#pragma once

#include "views/view.hpp"

namespace lv {

class NoInternetView : public View {
 public:
  NoInternetView();
};

}  // namespace lv
