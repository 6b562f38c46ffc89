#pragma once
// The longest gap between two runs of a short main-loop timer: how long the loop was held up.
// For the benchmarks' figures and the tests' generous bounds.
#include <glib.h>

#include <algorithm>

namespace lvtest {

struct GapMeter {
  gint64 last = g_get_monotonic_time();
  gint64 longest = 0;
  static gboolean tick(gpointer p) {
    auto* self = static_cast<GapMeter*>(p);
    gint64 now = g_get_monotonic_time();
    self->longest = std::max(self->longest, now - self->last);
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
};

// A meter that runs while it lives, on a timer of `periodMs`.
class RunningGapMeter {
 public:
  explicit RunningGapMeter(guint periodMs = 5) : source_(g_timeout_add(periodMs, &GapMeter::tick, &meter_)) {}
  ~RunningGapMeter() { g_source_remove(source_); }
  RunningGapMeter(const RunningGapMeter&) = delete;
  RunningGapMeter& operator=(const RunningGapMeter&) = delete;
  // Milliseconds; the gap still open counts too.
  double longestMs() const {
    return std::max(meter_.longest, g_get_monotonic_time() - meter_.last) / 1000.0;
  }

 private:
  GapMeter meter_;
  guint source_;
};

}  // namespace lvtest
