#pragma once
// The longest gap between two runs of a short main-loop timer: how long the loop was held up.
#include <glib.h>

#include <algorithm>

namespace lvbench {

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

}  // namespace lvbench
