// How long messages of costly shapes hold up the real player's main loop: the player runs
// against the local CMS and broker, and a thread calls the player's loopback trigger API
// (127.0.0.1:5544, answered on the main loop) every 20 ms; the longest call is the longest
// main-loop gap. Rows, target under 100 ms each:
// - a publish_campaign holding one member object of 200,000 small keys, until it is answered;
// - the start after a small campaign was stored, for comparison (what any start costs), and the
//   same campaign stored, at the next start of the player: from the API's first answer
//   until the stored campaign plays again (its now_playing record) and 3 s more;
// - 30 MiB under proof_screenshot_schedule, update_player_attributes and a kiosk schedule
//   (the command's own fields beside one list of small objects), each until a removal notice
//   sent after it is answered (the kiosk message: until the kiosk log takes it in);
// - 10,000 small commands in one burst, until a removal notice after them is answered.
// Run (in a network namespace of its own, so that no other process answers on port 5544):
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_outside_shapes_loop_gap [burst|start]'
// (starts its own X server)
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "support/bulk_json_texts.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "paired_player.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BOS581";
constexpr int kTriggerPort = lvbench::kLoopbackTriggerPort;

using lvtest::listOfSmallObjects;
using lvtest::objectOfKeys;

// `head` is a JSON object's text without its closing brace; the member goes last.
std::string withBulk(const std::string& head, const std::string& name, const std::string& value) {
  return head + ",\"" + name + "\":" + value + "}";
}

std::string campaignWithManyKeys(const std::string& syncId, int keys) {
  return R"({"action":"publish_campaign","sender":"cms","sync_id":")" + syncId +
         R"(","data":{"success":true,"message":"ok","playerCampaigns":[{"playback_type":"campaign",)"
         R"("campaign_id":"bench-keys","campaign_name":"Keys","campaign_schedule":{"always_play":true},)"
         R"("is_paused":false,"zones":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"mediaItems":[)"
         R"({"id":"t1","mediaType":"text","mediaUrl":"Line","duration":5,"schedule":{"always_play":true}}]}],)"
         R"("notes":)" + objectOfKeys(keys) + "}]}}";
}

using lvbench::LoopbackProbe;
using lvbench::Measured;
using lvbench::measureWhile;

}  // namespace

int main(int argc, char** argv) {
  // With "burst" as its argument, only the last row; with "start", only the rows of the two
  // starts and the campaign between them.
  const std::string only = argc > 1 ? argv[1] : "";
  const bool burstOnly = only == "burst";
  const bool startOnly = only == "start";
  lvtest::PrivateDisplay display;
  if (!lvbench::displayStarted(display)) return 2;
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  lvbench::pairNextPlayerAs(env, kCode);
  auto player = lvbench::startOnlinePlayer(env, home, kCode, home.path("player.log"));
  if (!player) return 1;
  lvbench::waitForTriggerApi(env);
  auto answeredSince = [&](size_t from, const std::string& syncId, const char* status = nullptr) {
    for (const auto& m : env.mqtt().actions(kCode, "content_synced", from))
      if (m.json().value("sync_id", "") == syncId) return !status || m.json().value("status", "") == status;
    return false;
  };
  auto row = [](const std::string& label, const Measured& m) {
    lvbench::printTargetRow(stdout, label, m.value(), "< 100 ms", m.met());
  };

  // A start of the player on the same HOME: from the trigger API's first answer until the
  // stored campaign plays again and 3 s more.
  int starts = 1;
  size_t from = 0;
  auto restartRow = [&](const std::string& label) {
    player.reset();
    env.waitForPlayerStatus(kCode, "offline", 30000);
    Measured start;
    from = env.mqtt().mark();
    LoopbackProbe probe(true);
    player = std::make_unique<lvtest::PlayerProcess>(home.dir(), home.path("player-" + std::to_string(++starts) + ".log"));
    const gint64 launched = g_get_monotonic_time();
    const bool online = env.waitForPlayerStatus(kCode, "online", 120000).has_value();
    // The stored campaign plays again.
    start.done = online && env.waitUntil([&] { return !env.mqtt().actions(kCode, "now_playing", from).empty(); }, 120000) &&
                 env.waitUntil([&] { return probe.answeredOnce.load(); }, 60000);
    if (start.done) env.waitUntil([] { return false; }, 3000);
    probe.finish();
    std::fprintf(stderr, "the restarted player answered first after %.2f s\n",
                 probe.answeredOnce ? (probe.firstAnswerAt - launched) / 1e6 : -1.0);
    start.longest = probe.longest;
    start.callUnanswered = probe.unanswered;
    row(label, start);
  };

  if (!burstOnly) {
    // The start after a small campaign, for comparison: what a start costs whatever is stored.
    const std::string smallCampaign = campaignWithManyKeys("small-campaign", 1);
    from = env.mqtt().mark();
    env.mqtt().publish(kCode, smallCampaign, 1, false);
    env.waitUntil([&] { return answeredSince(from, "small-campaign", "ok"); }, 60000);
    env.waitUntil([] { return false; }, 2000);
    restartRow("longest main-loop gap, the start after a small campaign was stored (for comparison)");

    // A campaign of one member object of 200,000 keys.
    const std::string keysCampaign = campaignWithManyKeys("keys-campaign", 200000);
    from = env.mqtt().mark();
    row("longest main-loop gap, a publish_campaign holding an object of 200,000 keys",
        measureWhile(
            env, [&] { env.mqtt().publish(kCode, keysCampaign, 1, false); },
            [&] { return answeredSince(from, "keys-campaign", "ok"); }, 2000));

    // The same campaign, stored, read at the next start.
    restartRow("longest main-loop gap, the start after that campaign was stored");

    if (startOnly) return player->running() ? 0 : 1;

    // 30 MiB under known commands, each followed by a removal notice.
    const std::string bulk = listOfSmallObjects(30u << 20);
    struct Command {
      const char* label;
      std::string text;
    } commands[] = {
        {"longest main-loop gap, 30 MiB under proof_screenshot_schedule",
         withBulk(R"({"action":"proof_screenshot_schedule","data":{"interval_minutes":15)", "bulk", bulk) + "}"},
        {"longest main-loop gap, 30 MiB under update_player_attributes",
         withBulk(R"({"action":"update_player_attributes","data":{"attrs":{"bench_attr":{"value":"v","updated_at":"2030-01-01T00:00:00.000Z"}})",
                  "bulk", bulk) +
             "}"},
    };
    int n = 0;
    for (const Command& c : commands) {
      const std::string after = "after-command-" + std::to_string(n++);
      from = env.mqtt().mark();
      row(c.label, measureWhile(
                       env,
                       [&] {
                         env.mqtt().publish(kCode, c.text, 1, false);
                         env.mqtt().publish(kCode, R"({"action":"remove_content","sync_id":")" + after + "\"}", 1, false);
                       },
                       [&] { return answeredSince(from, after); }, 1000));
    }

    // A kiosk schedule of no campaigns beside 30 MiB of other members: taken in once the kiosk
    // log says the schedule is cleared.
    const std::string debugLog = home.path(".local/share/lumenvia-player/lumenvia_debug.log");
    auto clearedLines = [&] {
      const std::string text = lv::readFileText(debugLog).value_or("");
      size_t count = 0;
      for (size_t at = text.find("schedule cleared"); at != std::string::npos; at = text.find("schedule cleared", at + 1))
        ++count;
      return count;
    };
    const size_t clearedBefore = clearedLines();
    row("longest main-loop gap, a 30 MiB kiosk message",
        measureWhile(
            env,
            [&] {
              env.mqtt().publish(std::string(kCode) + "/kiosk",
                                 withBulk(R"({"action":"kiosk_schedule","data":{"campaigns":[])", "bulk", bulk) + "}", 1,
                                 false);
            },
            [&] { return clearedLines() > clearedBefore; }, 1000));

  }

  // 10,000 small commands at once (at most once, so that they reach the player as fast as the
  // broker sends them), then a removal notice; done once the notice is answered. Every one of
  // them must have reached the player by then.
  const std::string playerLog = home.path("player-" + std::to_string(starts) + ".log");
  auto pingsLogged = [&] {
    const std::string text = lv::readFileText(starts == 1 ? home.path("player.log") : playerLog).value_or("");
    size_t count = 0;
    for (size_t at = text.find("action: survey_ping"); at != std::string::npos; at = text.find("action: survey_ping", at + 1))
      ++count;
    return count;
  };
  from = env.mqtt().mark();
  constexpr size_t kBurst = 10000;
  Measured burst = measureWhile(
      env,
      [&] {
        for (size_t i = 0; i < kBurst; ++i)
          env.mqtt().publish(kCode, R"({"action":"survey_ping","n":)" + std::to_string(i) + "}", 0, false);
        env.mqtt().publish(kCode, R"({"action":"remove_content","sync_id":"after-burst"})", 1, false);
      },
      [&] { return answeredSince(from, "after-burst"); }, 1000);
  const size_t reached = pingsLogged();
  std::fprintf(stderr, "commands of the burst in the player's log: %zu of %zu\n", reached, kBurst);
  lvbench::printTargetRow(stdout, "longest main-loop gap, 10,000 small commands in one burst",
                          burst.value() + (reached == kBurst ? "" : " (" + std::to_string(reached) + " reached the player)"),
                          "< 100 ms", burst.met() && reached == kBurst);
  return player->running() ? 0 : 1;
}
