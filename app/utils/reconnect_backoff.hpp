// How long a player waits before its next try to reach the broker while its session is down.
// Each wait is drawn at random within the step (full jitter), so a fleet that lost its broker
// together comes back spread out instead of in one burst. The step grows with the time the
// session has been down, from kShortestStep to kLongestStep: a player is back within one step
// of its broker, however its earlier tries and its watchdog fell.
#pragma once

#include <cstdint>
#include <optional>

#include "core/clock.hpp"

namespace lv {

class ReconnectBackoff {
 public:
  static constexpr Millis kShortestStep{14000};
  static constexpr Millis kLongestStep{30000};

  // The wait before the next try; the first call after a connection starts the down time.
  Millis nextWait();
  // The step the next wait is drawn within.
  Millis step() const;
  // The session is up again: the next loss starts from the shortest step.
  void connected() { downSinceMicros_.reset(); }
  bool down() const { return downSinceMicros_.has_value(); }

 private:
  std::optional<int64_t> downSinceMicros_;  // monotonic
};

}  // namespace lv
