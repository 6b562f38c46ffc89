#include "services/linux_playback_health.hpp"

namespace lv {

bool LinuxPlaybackHealth::sample(bool buffering, bool eligible, int64_t nowMs, Millis position) {
  if (!eligible) {
    lastPosition_.reset();
    since_.reset();
    return false;
  }
  if (lastPosition_ && *lastPosition_ == position && since_) {
    const int64_t limit = buffering ? kBufferingStallMs : kStallMs;
    if (nowMs - *since_ < limit) return false;
    since_ = nowMs;
    return true;
  }
  lastPosition_ = position;
  since_ = nowMs;
  return false;
}

}  // namespace lv
