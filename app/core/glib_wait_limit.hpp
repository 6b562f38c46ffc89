// The longest single wait the real clock hands to GLib (2^31 - 1 ms by default: GLib takes a
// guint of milliseconds, which wraps after 49.7 days). Longer delays are chained from waits of
// at most this length. Tests shorten it to see the chaining; 0 restores the default.
#pragma once

#include "core/clock.hpp"

namespace lv {

void setLongestGlibWaitForTests(Millis longest);

}  // namespace lv
