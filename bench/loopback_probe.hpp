#pragma once
// The main-loop gap of the real player as its loopback trigger API sees it: a thread calls the
// API (127.0.0.1:5544, answered on the main loop) every 20 ms, and the longest call is the
// longest gap. For the benchmarks that run the player against the local CMS and broker (in a
// network namespace of their own, so that no other process answers on the port).
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "support/cms_fixture.hpp"
#include "support/raw_http.hpp"
#include "target_row.hpp"

namespace lvbench {

constexpr int kLoopbackTriggerPort = 5544;

// One call of the trigger API that waits up to 60 s for its answer, so that a long gap is
// measured rather than cut off.
inline lvtest::RawReply callAllowingLongWaits(const std::string& request) {
  int fd = lvtest::connectFrom("127.0.0.1", kLoopbackTriggerPort);
  if (fd < 0) return {};
  timeval limit{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  lvtest::RawReply reply = lvtest::exchange(fd, request);
  close(fd);
  return reply;
}

// The longest call of the trigger API while it runs, and whether a call went unanswered. With
// `untilFirstAnswer`, calls are made until one is answered before any counts (a player starting).
struct LoopbackProbe {
  explicit LoopbackProbe(bool untilFirstAnswer = false) : waitForFirst(untilFirstAnswer) {}
  bool waitForFirst;
  std::atomic<bool> running{true};
  std::atomic<bool> answeredOnce{false};
  std::atomic<long long> firstAnswerAt{0};
  std::atomic<long long> longest{0};
  std::atomic<bool> unanswered{false};
  std::thread thread{[this] {
    const std::string request =
        "GET /trigger/bench-probe HTTP/1.1\r\nHost: 127.0.0.1:5544\r\nConnection: close\r\n\r\n";
    while (running) {
      const gint64 start = g_get_monotonic_time();
      lvtest::RawReply reply = callAllowingLongWaits(request);
      const gint64 took = g_get_monotonic_time() - start;
      if (reply.status != 0 && !answeredOnce) {
        answeredOnce = true;
        firstAnswerAt = g_get_monotonic_time();
      } else if (answeredOnce || !waitForFirst) {
        if (reply.status == 0) unanswered = true;
        if (took > 15000) std::fprintf(stderr, "slow call at %.6f s: %.1f ms\n", start / 1e6, took / 1e3);
        longest = std::max<long long>(longest, took);
      }
      g_usleep(20000);
    }
  }};
  void finish() {
    running = false;
    if (thread.joinable()) thread.join();
  }
  ~LoopbackProbe() { finish(); }
};

struct Measured {
  bool done = false;
  long long longest = 0;
  bool callUnanswered = false;
  std::string value() const {
    if (!done) return "not done";
    return lvbench::valueText(longest / 1000.0, " ms") + (callUnanswered ? " (a call went unanswered)" : "");
  }
  bool met() const { return done && !callUnanswered && longest < 100000; }
};

// The longest main-loop gap from just before `send` until `done` holds (at most `limitMs`), and
// `tailMs` after.
inline Measured measureWhile(lvtest::CmsEnvironment& env, const std::function<void()>& send,
                             const std::function<bool()>& done, int tailMs, int limitMs = 180000) {
  Measured out;
  LoopbackProbe probe;
  env.waitUntil([] { return false; }, 500);
  const gint64 sent = g_get_monotonic_time();
  send();
  out.done = env.waitUntil(done, limitMs);
  std::fprintf(stderr, "done: %s after %.1f s\n", out.done ? "yes" : "no", (g_get_monotonic_time() - sent) / 1e6);
  if (out.done && tailMs > 0) env.waitUntil([] { return false; }, tailMs);
  probe.finish();
  out.longest = probe.longest;
  out.callUnanswered = probe.unanswered;
  return out;
}

}  // namespace lvbench
