// How long one large command message holds up the real player's main loop: the player runs
// against the local CMS and broker, the CMS publishes a 32 MiB message (an action the player does
// not know, carrying one list of about 800,000 small objects, the costliest shape to read per
// byte) and then a removal notice, and a thread calls the player's loopback trigger API
// (127.0.0.1:5544, answered on the main loop) every 20 ms until the notice is answered. The
// longest call is the longest main-loop gap. Target: under 100 ms.
// Run: build/bench/bench_large_message_loop_gap (starts its own X server)
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BNC532";
constexpr int kTriggerPort = 5544;

std::string messageOfManyObjects(size_t bytes) {
  std::string text = R"({"action":"survey_results","data":{"rows":[)";
  text.reserve(bytes + 64);
  for (int n = 0; text.size() < bytes; ++n) text += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
  return text + "]}}";
}

// The longest answer of the trigger API while `running` holds, in microseconds (-1: a call
// went unanswered).
struct LoopbackProbe {
  std::atomic<bool> running{true};
  std::atomic<long long> longest{0};
  std::thread thread{[this] {
    const std::string request =
        "GET /trigger/bench-probe HTTP/1.1\r\nHost: 127.0.0.1:5544\r\nConnection: close\r\n\r\n";
    while (running) {
      const gint64 start = g_get_monotonic_time();
      lvtest::RawReply reply = lvtest::roundTripFrom("127.0.0.1", kTriggerPort, request);
      const long long took = reply.status == 0 ? -1 : g_get_monotonic_time() - start;
      if (took < 0) longest = -1;
      else if (longest >= 0) longest = std::max<long long>(longest, took);
      g_usleep(20000);
    }
  }};
  ~LoopbackProbe() {
    running = false;
    thread.join();
  }
};

}  // namespace

int main() {
  lvtest::PrivateDisplay display;
  if (!display.started()) {
    std::fprintf(stderr, "no X server\n");
    return 2;
  }
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  env.cms().pairing().setNextPlayerCode(kCode);
  env.cms().pairing().setAutoPairAfter(0);
  lvtest::PlayerProcess player(home.dir(), home.path("player.log"));
  if (!player.started() || !env.waitForPlayerStatus(kCode, "online", 60000)) {
    std::fprintf(stderr, "the player did not come online\n");
    return 1;
  }
  // The trigger API answers before the measure starts.
  env.waitUntil([] { return lvtest::roundTripFrom("127.0.0.1", kTriggerPort, "GET /trigger/x HTTP/1.1\r\n\r\n").status > 0; },
                20000);
  const std::string message = messageOfManyObjects(32u << 20);
  const size_t from = env.mqtt().mark();
  bool answered = false;
  long long longest = 0;
  {
    LoopbackProbe probe;
    env.waitUntil([] { return false; }, 500);
    env.mqtt().publish(kCode, message, 1, false);
    env.mqtt().publish(kCode, R"({"action":"remove_content","sync_id":"after-large"})", 1, false);
    answered = env.waitUntil([&] { return env.mqtt().findAction(kCode, "content_synced", from).has_value(); }, 120000);
    probe.running = false;
    longest = probe.longest;
  }
  const bool met = answered && longest >= 0 && longest < 100000;
  const std::string value =
      !answered ? "unanswered" : longest < 0 ? "a call went unanswered" : lvbench::valueText(longest / 1000.0, " ms");
  lvbench::printTargetRow(stdout, "longest main-loop gap, a 32 MiB command message arrives and is handled", value,
                          "< 100 ms", met);
  return player.running() ? 0 : 1;
}
