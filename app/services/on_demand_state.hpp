// The player model's on-demand play: which campaign plays on request, and for how long.
#pragma once

#include <string>

namespace lv {

class OnDemandState {
 public:
  std::string mode = "play";  // "play", "queue" or "playqueue"
};

}  // namespace lv
