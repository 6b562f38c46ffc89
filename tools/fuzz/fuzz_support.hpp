// Shared by the fuzz targets: the input as text, a private HOME for anything a service writes,
// a virtual clock, and a few turns of the main loop after each input so that pending work
// finishes or stays safely parked.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.hpp"
#include "core/paths.hpp"

namespace fuzz {

inline std::string text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Once per process: HOME in a fresh temporary folder and a virtual clock at a fixed moment.
inline lv::VirtualClock& setUp() {
  static lv::VirtualClock* clock = [] {
    gchar* dir = g_dir_make_tmp("lumenvia-fuzz-XXXXXX", nullptr);
    setenv("HOME", dir, 1);
    g_free(dir);
    lv::Paths::reset();
    auto* c = new lv::VirtualClock();
    lv::Clock::setInstance(c);
    return c;
  }();
  return *clock;
}

inline void turnLoop(int turns = 8) {
  for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
}

// Turns the loop until `done` holds or ten seconds have passed: for work that a worker thread
// finishes and hands back to the loop.
template <class Done>
inline bool turnLoopUntil(Done done) {
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
  return true;
}

// Inputs must not reach the network: every "http" becomes "hxxp", which the caches and
// downloads treat as a name that is not a web address.
inline std::string offline(std::string s) {
  for (size_t at = s.find("http"); at != std::string::npos; at = s.find("http", at + 4)) s[at + 1] = s[at + 2] = 'x';
  return s;
}

}  // namespace fuzz
