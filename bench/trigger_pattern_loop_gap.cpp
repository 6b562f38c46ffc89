// How long the compatibility endpoint of the local trigger API holds the main loop up when the
// CMS's trigger names are catastrophic patterns: 100 items whose "local_api" name is
// ^(\w+\s?)+$, and a client that calls GET /trigger/<200 letters and "!"> in a loop for 3 s (a
// name that makes each of them backtrack). Measures the longest gap between two runs of a 5 ms
// main-loop timer meanwhile. Target: under 50 ms. The endpoint listens on a free loopback port
// (the player's own 5544 may be taken on this machine); its server and rules are the player's.
// Run: build/bench/bench_trigger_pattern_loop_gap
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "services/linux_interactivity.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "support/loop_gap_meter.hpp"
#include "target_row.hpp"

namespace {

using lv::json;

json catastrophicItems() {
  json list = json::array();
  for (int i = 0; i < 100; ++i)
    list.push_back({{"id", "slow" + std::to_string(i)},
                    {"local_api", json::array({R"(^(\w+\s?)+$)"})},
                    {"triggers", json::array({{{"trigger_type", "enqueue"}}})}});
  return list;
}

}  // namespace

int main() {
  lvtest::TempHome home;
  lv::LinuxInteractivity engine;
  engine.apiPort = 0;
  engine.compatPort = 0;
  lv::Future<void> started = engine.start();
  lvtest::runLoopUntil([&] { return started.isDone(); });
  lv::Future<bool> replaced = engine.replace(catastrophicItems());
  lvtest::runLoopUntil([&] { return replaced.isDone(); });
  const int port = engine.listeningCompatPort();
  if (port <= 0) {
    std::fprintf(stderr, "the compatibility endpoint did not start\n");
    return 1;
  }

  const std::string request = "GET /trigger/" + std::string(200, 'a') + "! HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::atomic<int> answered{0};
  std::thread client([&] {
    while (!stop) {
      int fd = lvtest::connectTo(port);
      if (fd < 0) continue;
      (void)!write(fd, request.data(), request.size());
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
      close(fd);
      ++calls;
      if (lvtest::parseRawReply(text).status == 404) ++answered;
    }
  });

  lvtest::GapMeter meter;
  guint source = g_timeout_add(5, &lvtest::GapMeter::tick, &meter);
  gint64 end = g_get_monotonic_time() + 3'000'000;
  meter.last = g_get_monotonic_time();
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  stop = true;
  // The client's last call is answered while the loop still runs.
  gint64 drain = g_get_monotonic_time() + 2'000'000;
  int before = calls;
  while (calls == before && g_get_monotonic_time() < drain) g_main_context_iteration(nullptr, FALSE);
  client.join();
  g_source_remove(source);

  const double longestMs = meter.longest / 1000.0;
  std::printf("calls to the compatibility endpoint in 3 s: %d (answered 404 without a match: %d)\n", calls.load(),
              answered.load());
  lvbench::printTargetRow(stdout, "longest main-loop gap, port 5544 called with 100 catastrophic patterns",
                          lvbench::valueText(longestMs, " ms"), "< 50 ms", longestMs < 50);
  return 0;
}
