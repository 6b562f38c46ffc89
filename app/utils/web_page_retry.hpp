// The back-off of a web page that failed to load: retries at once, then after 5, 10, 20, 40
// and from then on every 60 seconds, until a load succeeds.
#pragma once

#include <optional>

#include "core/clock.hpp"

namespace lv {

class WebPageRetry {
 public:
  std::optional<WallTime> nextAllowed;
  int attempts = 0;

  bool shouldRetry(WallTime now) const { return !nextAllowed || now >= *nextAllowed; }
  void attempted(WallTime now);
  void recovered() {
    nextAllowed.reset();
    attempts = 0;
  }
};

}  // namespace lv
