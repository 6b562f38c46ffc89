#include "utils/reconnect_backoff.hpp"

#include <algorithm>

#include "core/spread.hpp"

namespace lv {

Millis ReconnectBackoff::step() const {
  if (!downSinceMicros_) return kShortestStep;
  const Millis down((Clock::instance().monotonicMicros() - *downSinceMicros_) / 1000);
  return std::clamp(down, kShortestStep, kLongestStep);
}

Millis ReconnectBackoff::nextWait() {
  if (!downSinceMicros_) downSinceMicros_ = Clock::instance().monotonicMicros();
  return spreadWithin(step());
}

}  // namespace lv
