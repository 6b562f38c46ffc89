// How long long texts in known fields, a large campaign and a run of large campaigns hold up the
// real player's main loop: the player runs against the local CMS and broker, and a thread calls
// the player's loopback trigger API (answered on the main loop) every 20 ms; the longest call is
// the longest main-loop gap. Rows, target under 100 ms each:
// - a picture item whose mediaUrl is 10 MiB long, from its arrival until it is answered, and
//   over 30 s of showing it (the zone's rebuilds and timers);
// - a campaign whose campaign_name is 50 MiB long, the same two ways;
// - 100 campaigns of 5 MiB each sent back to back, until the last one is answered;
// - 100 zones of 100 picture items each (two files), with its media cached: from its arrival
//   until its first frame is drawn (target within 2 s) and 12 s more, in which every zone
//   changes item together.
// Run (in a network namespace of its own, so that no other process answers on the port):
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_long_text_and_campaign_loop_gap [texts|name|burst|grid]'
// (starts its own X server; "name" runs the rows of the long campaign name alone)
#include <glib.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "support/bulk_json_texts.hpp"
#include "support/cms_fixture.hpp"
#include "support/offscreen_shots.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "paired_player.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BLT721";

using json = nlohmann::json;
using lvbench::Measured;
using lvbench::measureWhile;

json pictureItem(const std::string& id, const std::string& url, int duration) {
  return {{"id", id}, {"mediaType", "image"}, {"mediaUrl", url}, {"duration", duration},
          {"schedule", {{"always_play", true}}}};
}

json campaign(const std::string& id, const std::string& name, json zones) {
  return {{"playback_type", "campaign"}, {"campaign_id", id}, {"campaign_name", name},
          {"campaign_schedule", {{"always_play", true}}}, {"is_paused", false}, {"zones", std::move(zones)}};
}

std::string publish(const std::string& syncId, json one) {
  json message = {{"action", "publish_campaign"}, {"sender", "cms"}, {"sync_id", syncId},
                  {"data", {{"success", true}, {"message", "ok"}, {"playerCampaigns", json::array({std::move(one)})}}}};
  return message.dump();
}

json fullScreenZone(json items) {
  return json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", std::move(items)}}});
}

// 100 zones of 192 x 108 in a 10 x 10 grid, each of 100 items alternating two files; every item
// shows for `duration` seconds, so that all zones change item together.
json gridZones(const std::string& first, const std::string& second, int duration) {
  json zones = json::array();
  for (int z = 0; z < 100; ++z) {
    json items = json::array();
    for (int i = 0; i < 100; ++i)
      items.push_back(pictureItem("z" + std::to_string(z) + "i" + std::to_string(i), i % 2 ? second : first, duration));
    zones.push_back({{"id", z + 1}, {"x", z % 10 * 192}, {"y", z / 10 * 108}, {"width", 192}, {"height", 108},
                     {"mediaItems", std::move(items)}});
  }
  return zones;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char* part) { return only.empty() || only == part; };
  lvtest::PrivateDisplay display;
  if (!lvbench::displayStarted(display)) return 2;
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  lvbench::pairNextPlayerAs(env, kCode);
  env.cms().media().addFile("red.png", lvtest::solidPngBytes({0xcc, 0x22, 0x22}, 192, 108));
  env.cms().media().addFile("blue.png", lvtest::solidPngBytes({0x22, 0x22, 0xcc}, 192, 108));
  auto player = lvbench::startOnlinePlayer(env, home, kCode, home.path("player.log"));
  if (!player) return 1;
  lvbench::waitForTriggerApi(env);
  auto answeredSince = [&](size_t from, const std::string& syncId) {
    for (const auto& m : env.mqtt().actions(kCode, "content_synced", from))
      if (m.json().value("sync_id", "") == syncId) return true;
    return false;
  };
  auto row = [](const std::string& label, const Measured& m) {
    lvbench::printTargetRow(stdout, label, m.value(), "< 100 ms", m.met());
  };
  const std::string debugLog = home.path(".local/share/lumenvia-player/lumenvia_debug.log");
  // The milliseconds after its arrival at which the first campaign message whose first frame was
  // drawn after byte `from` of the debug log had it drawn.
  auto firstFrameAfter = [&](size_t from) -> std::optional<double> {
    const std::string text = lv::readFileText(debugLog).value_or("");
    if (text.size() <= from) return std::nullopt;
    const std::string mark = "[Publish] first frame drawn: ";
    size_t at = text.find(mark, from);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + mark.size(), nullptr);
  };
  auto logSize = [&] { return lv::readFileText(debugLog).value_or("").size(); };
  const std::string red = env.cms().mediaUrl("red.png");
  const std::string blue = env.cms().mediaUrl("blue.png");
  size_t from = 0;

  if (wanted("texts") || only == "name") {
    // A picture URL of 10 MiB: the file's own URL with a long query.
    const std::string longUrl = red + "?pad=" + std::string(10u << 20, 'a');
    struct LongText {
      const char* what;
      std::string message;
    } texts[] = {
        {"a 10 MiB mediaUrl", publish("long-url", campaign("long-url", "Long URL", fullScreenZone(json::array({pictureItem("u", longUrl, 5)}))))},
        {"a 50 MiB campaign_name",
         publish("long-name", campaign("long-name", std::string(50u << 20, 'n'),
                                       fullScreenZone(json::array({pictureItem("a", red, 3), pictureItem("b", blue, 3)}))))},
    };
    int n = 0;
    for (const LongText& t : texts) {
      const std::string syncId = n++ == 0 ? "long-url" : "long-name";
      if (only == "name" && syncId == "long-url") continue;
      from = env.mqtt().mark();
      row(std::string("longest main-loop gap, ") + t.what + " at arrival",
          measureWhile(env, [&] { env.mqtt().publish(kCode, t.message, 1, false); }, [&] { return answeredSince(from, syncId); }, 0));
      row(std::string("longest main-loop gap, ") + t.what + " over 30 s of showing",
          measureWhile(env, [] {}, [end = g_get_monotonic_time() + 30'500'000] { return g_get_monotonic_time() > end; }, 0));
    }
  }

  if (wanted("burst")) {
    // 100 campaigns of 5 MiB each (a text zone beside 5 MiB of another member), made before
    // they are sent back to back.
    const json bulk = json::parse(lvtest::listOfSmallObjects(5u << 20));
    std::vector<std::string> messages;
    for (int i = 0; i < 100; ++i) {
      json one = campaign("burst", "Burst " + std::to_string(i),
                          fullScreenZone(json::array({{{"id", "t"}, {"mediaType", "text"}, {"mediaUrl", "Line " + std::to_string(i)},
                                                       {"duration", 5}, {"schedule", {{"always_play", true}}}}})));
      one["notes"] = bulk;
      messages.push_back(publish("burst-" + std::to_string(i), std::move(one)));
    }
    from = env.mqtt().mark();
    Measured burst = measureWhile(
        env,
        [&] {
          for (const std::string& text : messages) env.mqtt().publish(kCode, text, 1, false);
        },
        [&] { return answeredSince(from, "burst-99"); }, 1000);
    int answered = 0;
    for (int i = 0; i < 100; ++i) answered += answeredSince(from, "burst-" + std::to_string(i)) ? 1 : 0;
    lvbench::printTargetRow(stdout, "longest main-loop gap, 100 campaigns of 5 MiB back to back",
                            burst.value() + " (" + std::to_string(answered) + " of 100 answered)", "< 100 ms",
                            burst.met() && answered == 100);
  }

  if (wanted("grid")) {
    // The media downloaded once, then the same campaign again: its media are all cached.
    const std::string first = publish("grid-fetch", campaign("grid", "Grid", gridZones(red, blue, 10)));
    size_t logFrom = logSize();
    env.mqtt().publish(kCode, first, 1, false);
    env.waitUntil([&] { return firstFrameAfter(logFrom).has_value(); }, 180000);
    env.waitUntil([] { return false; }, 2000);
    const std::string again = publish("grid-cached", campaign("grid", "Grid", gridZones(red, blue, 10)));
    logFrom = logSize();
    Measured gap = measureWhile(
        env, [&] { env.mqtt().publish(kCode, again, 1, false); }, [&] { return firstFrameAfter(logFrom).has_value(); },
        12000);
    const std::optional<double> frame = firstFrameAfter(logFrom);
    lvbench::printTargetRow(stdout, "first frame of 100 zones x 100 picture items, cached, after its arrival",
                            frame ? lvbench::valueText(*frame, " ms") : "not drawn", "< 2000 ms", frame && *frame < 2000);
    row("longest main-loop gap, 100 zones x 100 picture items, cached, until 12 s after its first frame", gap);
  }
  return player->running() ? 0 : 1;
}
