// The stall detector of one registered video: a video that plays and may play, but whose
// position stays the same for 45 s (180 s while the player says it waits for data), is
// stalled. It is reported again after each further such interval for as long as it stays stuck.
#pragma once

#include <cstdint>
#include <optional>

#include "core/clock.hpp"

namespace lv {

class LinuxPlaybackHealth {
 public:
  static constexpr int64_t kStallMs = 45'000;
  static constexpr int64_t kBufferingStallMs = 180'000;

  // True when a stall is to be reported now. nowMs: the gate's stopwatch.
  bool sample(bool buffering, bool eligible, int64_t nowMs, Millis position);

  const std::optional<Millis>& lastPosition() const { return lastPosition_; }

 private:
  std::optional<Millis> lastPosition_;
  std::optional<int64_t> since_;  // when lastPosition_ was first seen, or the last report
};

}  // namespace lv
