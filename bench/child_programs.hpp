#pragma once
// For the benchmarks that drive GStreamer and GTK in their own process: turning the main loop
// for a while, and running a program (ffmpeg, mpv's helpers) to its end.
#include <glib.h>

#include <string>
#include <vector>

namespace lvbench {

// Turns the default main context for `ms` of the monotonic clock.
inline void runLoopFor(int ms) {
  const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

// Runs the program (found on PATH) and answers whether it ended with status 0.
inline bool runProgram(const std::vector<std::string>& args) {
  std::vector<const gchar*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

}  // namespace lvbench
