// How long one large message holds up the real player's main loop: the player runs against the
// local CMS and broker, and a thread calls the player's loopback trigger API (127.0.0.1:5544,
// answered on the main loop) every 20 ms; the longest call is the longest main-loop gap.
// Three rows, target under 100 ms each:
// - a 32 MiB command message (an action the player does not know, carrying one list of about
//   800,000 small objects, the costliest shape to read per byte) and then a removal notice,
//   measured until the notice is answered;
// - a 32 MiB "publish_campaign" of one zone of about 400,000 "text" items, measured until it is
//   answered and then for 5 s more while its campaign shows;
// - the same campaign again with each text in markup ("<p>Line 1</p>", as a CMS sends texts),
//   which replaces the one shown, measured the same way.
// Run (in a network namespace of its own, so that no other process answers on port 5544):
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_large_message_loop_gap'
// (starts its own X server)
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
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BNC532";
constexpr int kTriggerPort = lvbench::kLoopbackTriggerPort;
constexpr int kShowingMs = 5000;

std::string messageOfManyObjects(size_t bytes) {
  std::string text = R"({"action":"survey_results","data":{"rows":[)";
  text.reserve(bytes + 64);
  for (int n = 0; text.size() < bytes; ++n) text += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
  return text + "]}}";
}

// Each item's text is "Line <n>" inside `before` and `after` (markup, as a CMS sends a text).
std::string campaignOfManyTextItems(size_t bytes, const std::string& syncId, const std::string& before = "",
                                    const std::string& after = "") {
  std::string text = R"({"action":"publish_campaign","sender":"cms","sync_id":")" + syncId +
                     R"(","data":{"success":true,"message":"ok","playerCampaigns":[{"playback_type":"campaign",)"
                     R"("campaign_id":"bench-large","campaign_name":"Large","campaign_schedule":{"always_play":true},)"
                     R"("is_paused":false,"zones":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"mediaItems":[)";
  text.reserve(bytes + 256);
  for (int n = 0; text.size() < bytes; ++n) {
    const std::string id = std::to_string(n);
    text += std::string(n ? "," : "") + R"({"id":"t)" + id + R"(","mediaType":"text","mediaUrl":")" + before +
            "Line " + id + after + R"(","duration":1,"schedule":{"always_play":true}})";
  }
  return text + "]}]}]}}";
}

}  // namespace

using lvbench::Measured;

// As the shared measure, with the two minutes this benchmark's messages are given.
Measured measureWhile(lvtest::CmsEnvironment& env, const std::function<void()>& publish,
                      const std::function<bool()>& done, int tailMs) {
  return lvbench::measureWhile(env, publish, done, tailMs, 120000);
}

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
  auto answeredSince = [&](size_t from, const std::string& syncId) {
    for (const auto& m : env.mqtt().actions(kCode, "content_synced", from))
      if (m.json().value("sync_id", "") == syncId) return true;
    return false;
  };

  const std::string command = messageOfManyObjects(32u << 20);
  size_t from = env.mqtt().mark();
  Measured commandRow = measureWhile(
      env,
      [&] {
        env.mqtt().publish(kCode, command, 1, false);
        env.mqtt().publish(kCode, R"({"action":"remove_content","sync_id":"after-large"})", 1, false);
      },
      [&] { return answeredSince(from, "after-large"); }, 0);
  lvbench::printTargetRow(stdout, "longest main-loop gap, a 32 MiB command message arrives and is handled",
                          commandRow.value(), "< 100 ms", commandRow.met());

  // A campaign row: published, answered "ok" and shown.
  auto campaignRow = [&](const std::string& label, const std::string& campaign, const std::string& syncId) {
    const size_t since = env.mqtt().mark();
    Measured row = measureWhile(
        env, [&] { env.mqtt().publish(kCode, campaign, 1, false); },
        [&] { return answeredSince(since, syncId); }, kShowingMs);
    std::string status;
    for (const auto& m : env.mqtt().actions(kCode, "content_synced", since))
      if (m.json().value("sync_id", "") == syncId) status = m.json().value("status", "");
    if (row.done && status != "ok") std::fprintf(stderr, "the campaign was answered \"%s\"\n", status.c_str());
    lvbench::printTargetRow(stdout, label, row.value(), "< 100 ms", row.met() && status == "ok");
  };
  campaignRow("longest main-loop gap, a 32 MiB publish_campaign of 400,000 items is taken in and shown",
              campaignOfManyTextItems(32u << 20, "large-campaign"), "large-campaign");
  // The same campaign and zone again, its texts now markup: the shown campaign is replaced.
  campaignRow("longest main-loop gap, a 32 MiB publish_campaign of markup texts replaces the shown one",
              campaignOfManyTextItems(32u << 20, "large-markup", "<p>", "</p>"), "large-markup");
  return player.running() ? 0 : 1;
}
