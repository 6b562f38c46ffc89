// How long the start of the real player holds its main loop up when its HOME holds a stored
// campaign of 60 MB: the player takes the campaign in once (answered "ok"), ends, and starts
// again on the same HOME; a thread calls the player's loopback trigger API (127.0.0.1:5544,
// answered on the main loop) every 20 ms from its first answer until the stored campaign plays
// again (its now_playing record) and 3 s more. The longest call is the longest main-loop gap;
// target under 100 ms. The start after a small campaign is printed beside it for comparison.
// Run (in a network namespace of its own, so that no other process answers on port 5544):
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_stored_campaign_start_gap'
// (starts its own X server)
#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "paired_player.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "STO600";

// A campaign of one text item whose "notes" member makes the message about `bytes` long.
std::string campaignOfSize(const std::string& syncId, std::size_t bytes) {
  const std::string head =
      R"({"action":"publish_campaign","sender":"cms","sync_id":")" + syncId +
      R"(","data":{"success":true,"message":"ok","playerCampaigns":[{"playback_type":"campaign",)"
      R"("campaign_id":"bench-stored","campaign_name":"Stored","campaign_schedule":{"always_play":true},)"
      R"("is_paused":false,"zones":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"mediaItems":[)"
      R"({"id":"t1","mediaType":"text","mediaUrl":"Line","duration":5,"schedule":{"always_play":true}}]}],)"
      R"("notes":")";
  const std::string tail = "\"}]}}";
  const std::size_t fill = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 1;
  return head + std::string(fill, 'n') + tail;
}

}  // namespace

int main() {
  lvtest::PrivateDisplay display;
  if (!lvbench::displayStarted(display)) return 2;
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  lvbench::pairNextPlayerAs(env, kCode);
  int starts = 1;
  auto player = lvbench::startOnlinePlayer(env, home, kCode, home.path("player.log"));
  if (!player) return 1;
  lvbench::waitForTriggerApi(env);

  // Takes the campaign in, then starts the player again and measures that start.
  auto storedThenStarted = [&](const std::string& label, const std::string& syncId, std::size_t bytes) {
    size_t from = env.mqtt().mark();
    env.mqtt().publish(kCode, campaignOfSize(syncId, bytes), 1, false);
    const bool taken = env.waitUntil([&] {
      for (const auto& m : env.mqtt().actions(kCode, "content_synced", from))
        if (m.json().value("sync_id", "") == syncId) return m.json().value("status", "") == "ok";
      return false;
    }, 180000);
    if (!taken) std::fprintf(stderr, "%s was not answered \"ok\"\n", syncId.c_str());
    env.waitUntil([] { return false; }, 2000);
    player.reset();
    env.waitForPlayerStatus(kCode, "offline", 30000);
    lvbench::Measured start;
    from = env.mqtt().mark();
    lvbench::LoopbackProbe probe(true);
    player = std::make_unique<lvtest::PlayerProcess>(home.dir(), home.path("player-" + std::to_string(++starts) + ".log"));
    const bool online = env.waitForPlayerStatus(kCode, "online", 120000).has_value();
    start.done = taken && online &&
                 env.waitUntil([&] { return !env.mqtt().actions(kCode, "now_playing", from).empty(); }, 120000) &&
                 env.waitUntil([&] { return probe.answeredOnce.load(); }, 60000);
    if (start.done) env.waitUntil([] { return false; }, 3000);
    probe.finish();
    start.longest = probe.longest;
    start.callUnanswered = probe.unanswered;
    lvbench::printTargetRow(stdout, label, start.value(), "< 100 ms", start.met());
  };
  storedThenStarted("longest main-loop gap, the start with a small stored campaign (for comparison)", "small", 2000);
  storedThenStarted("longest main-loop gap, the start with a 60 MB stored campaign", "sixty-mb", 60'000'000);
  return player->running() ? 0 : 1;
}
