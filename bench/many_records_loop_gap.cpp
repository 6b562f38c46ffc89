// How long messages of many well-formed records hold up the real player's main loop: the player
// runs against the local CMS and broker, and a thread calls the player's loopback trigger API
// (127.0.0.1:5544, answered on the main loop) every 20 ms; the longest call is the longest
// main-loop gap. Rows, target under 100 ms each:
// - update_player_attributes with 300,000 entries of one time, until the store's file holds the
//   last of them;
// - a kiosk schedule of 20,000 campaigns and 100,000 breaks, until it is stored, and the next
//   start of the player with it stored, from the API's first answer until the kiosk log resumes
//   it and 3 s more (beside a start with a schedule of one campaign stored, for comparison); a
//   kiosk schedule of 100,000 approvals (about 33 MB), until it is stored;
// - create_interactivity with 10,000,000 empty objects, until it is answered;
// - action_setup_player with a working schedule of 1,000,000 empty objects (3 MB), until its
//   settings_applied is sent, and a small setup after it, until its own is sent;
// - a playlist of 100,000 web media (nothing to download), until its run has ended.
// Run (in a network namespace of its own, so that no other process answers on port 5544):
//   unshare -rn sh -c 'ip link set lo up; build/bench/bench_many_records_loop_gap [attributes|kiosk|triggers|settings|playlist]'
// (starts its own X server; an argument runs the rows of that kind alone)
#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "paired_player.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BMR274";

using lvbench::LoopbackProbe;
using lvbench::Measured;
using lvbench::measureWhile;

// `count` copies of `element`, comma-separated, as the inside of a JSON list.
std::string repeated(const std::string& element, size_t count) {
  std::string text;
  text.reserve((element.size() + 1) * count);
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += element;
  }
  return text;
}

std::string numbered(const char* prefix, size_t i, int width = 6) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*zu", prefix, width, i);
  return buf;
}

std::string manyAttributes(size_t count) {
  std::string text = R"({"action":"update_player_attributes","data":{"attrs":{)";
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += "\"" + numbered("bench_", i) + R"(":{"value":"v","updated_at":"2030-01-01T00:00:00.000Z","source":"cms"})";
  }
  return text + "}}}";
}

std::string kioskSchedule(size_t campaigns, size_t interrupts, size_t approvals) {
  std::string text = R"({"action":"kiosk_schedule","data":{"campaigns":[)";
  for (size_t i = 0; i < campaigns; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    // Port 9 refuses: the documents never come, and the download pass waits between attempts.
    text += R"({"campaign_id":"kc)" + n + R"(","name":"Kiosk )" + n + R"(","version_id":"kv)" + n +
            R"(","version_no":1,"published_at":"2025-01-01T00:00:00Z","url":"https://127.0.0.1:9/doc-)" + n +
            R"(.json","player_url":"","schedule":{"days":[1,2,3],"startTime":"09:00","endTime":"17:00"},"source":"player"})";
  }
  text += R"(],"interrupts":[)";
  for (size_t i = 0; i < interrupts; ++i) {
    if (i) text += ',';
    text += R"({"id":"b)" + std::to_string(i) + R"(","name":"Break","starts_at":"2020-01-01T10:00:00Z","ends_at":"2020-01-01T10:10:00Z"})";
  }
  text += R"(],"approvals":[)";
  for (size_t i = 0; i < approvals; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    text += R"({"request_id":"req-)" + n + R"(","campaign_id":"ac)" + n + R"(","name":"Approval )" + n +
            R"(","version_id":"av)" + n +
            R"(","version_no":2,"schedule":{"days":[1,2],"startTime":"08:00","endTime":"12:00"},)"
            R"("replaces":[{"campaign_id":"kc1","name":"Old","schedule":{}}],"expires_at":"2099-01-01T00:00:00Z",)"
            R"("url":"https://127.0.0.1:9/a.json","player_url":""})";
  }
  return text + "]}}";
}

long long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto runs = [&](const char* kind) { return only.empty() || only == kind; };
  lvtest::PrivateDisplay display;
  if (!lvbench::displayStarted(display)) return 2;
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  lvbench::pairNextPlayerAs(env, kCode);
  std::string playerLog = home.path("player.log");  // the standard output of the player running now
  auto player = lvbench::startOnlinePlayer(env, home, kCode, playerLog);
  if (!player) return 1;
  lvbench::waitForTriggerApi(env);
  const std::string state = home.path(".local/share/lumenvia-player");
  const std::string debugLog = state + "/lumenvia_debug.log";
  auto logLines = [&](const std::string& line) { return occurrences(lv::readFileText(debugLog).value_or(""), line); };
  auto row = [](const std::string& label, const Measured& m) {
    lvbench::printTargetRow(stdout, label, m.value(), "< 100 ms", m.met());
  };

  if (runs("attributes")) {
    const std::string message = manyAttributes(300000);
    const std::string file = state + "/attrs.json";
    row("longest main-loop gap, update_player_attributes with 300,000 entries",
        measureWhile(
            env, [&] { env.mqtt().publish(kCode, message, 1, false); },
            [&] { return lv::readFileText(file).value_or("").find("bench_299999") != std::string::npos; }, 2000));
  }

  if (runs("kiosk")) {
    const std::string scheduleFile = state + "/kiosk/schedule.json";
    // A start of the player on the same HOME, from the trigger API's first answer until the kiosk
    // log resumes the stored schedule of that many campaigns, and 3 s more.
    int starts = 1;
    auto startWithStored = [&](size_t campaigns) {
      player.reset();
      env.waitForPlayerStatus(kCode, "offline", 30000);
      const std::string resumed = "resuming cached schedule: " + std::to_string(campaigns) + " campaign(s)";
      const size_t resumedBefore = logLines(resumed);
      Measured start;
      LoopbackProbe probe(true);
      playerLog = home.path("player-" + std::to_string(++starts) + ".log");
      player = std::make_unique<lvtest::PlayerProcess>(home.dir(), playerLog);
      start.done = env.waitForPlayerStatus(kCode, "online", 120000).has_value() &&
                   env.waitUntil([&] { return logLines(resumed) > resumedBefore; }, 120000) &&
                   env.waitUntil([&] { return probe.answeredOnce.load(); }, 60000);
      if (start.done) env.waitUntil([] { return false; }, 3000);
      probe.finish();
      start.longest = probe.longest;
      start.callUnanswered = probe.unanswered;
      return start;
    };
    const std::string small = kioskSchedule(1, 1, 0);
    env.mqtt().publish(std::string(kCode) + "/kiosk", small, 1, false);
    env.waitUntil([&] { return logLines("schedule received: 1 campaign(s)") > 0 && fileSize(scheduleFile) > 0; }, 60000);
    row("longest main-loop gap, the start with a small kiosk schedule stored (for comparison)", startWithStored(1));

    const std::string live = kioskSchedule(20000, 100000, 0);
    const size_t receivedBefore = logLines("schedule received: 20000 campaign(s)");
    row("longest main-loop gap, a kiosk schedule of 20,000 campaigns and 100,000 breaks",
        measureWhile(
            env, [&] { env.mqtt().publish(std::string(kCode) + "/kiosk", live, 1, false); },
            [&] {
              return logLines("schedule received: 20000 campaign(s)") > receivedBefore && fileSize(scheduleFile) > (10 << 20);
            },
            2000));
    row("longest main-loop gap, the start with that kiosk schedule stored", startWithStored(20000));

    const std::string approvals = kioskSchedule(0, 0, 100000);
    std::fprintf(stderr, "the approvals message: %.1f MB\n", approvals.size() / 1e6);
    const long long liveSize = fileSize(scheduleFile);
    row("longest main-loop gap, a kiosk schedule of 100,000 approvals",
        measureWhile(
            env, [&] { env.mqtt().publish(std::string(kCode) + "/kiosk", approvals, 1, false); },
            [&] {
              const long long size = fileSize(scheduleFile);
              return size > (20 << 20) && size != liveSize;
            },
            2000));
  }

  if (runs("triggers")) {
    const std::string message = R"({"action":"create_interactivity","sync_id":"many-triggers","data":{"interactivity":[)" +
                                repeated("{}", 10000000) + "]}}";
    const size_t from = env.mqtt().mark();
    row("longest main-loop gap, create_interactivity with 10,000,000 entries",
        measureWhile(
            env, [&] { env.mqtt().publish(kCode, message, 1, false); },
            [&] {
              for (const auto& m : env.mqtt().actions(kCode, "content_synced", from))
                if (m.json().value("sync_id", "") == "many-triggers") return true;
              return false;
            },
            1000));
  }

  if (runs("settings")) {
    // A settings_applied that says the key has a value that begins so (the player sends others of
    // its own).
    auto appliedSince = [&](size_t from, const char* key, const std::string& valueText) {
      for (const auto& m : env.mqtt().actions(kCode, "settings_applied", from))
        if (m.payload.find("\"" + std::string(key) + "\":{\"status\":\"applied\",\"value\":" + valueText) !=
            std::string::npos)
          return true;
      return false;
    };
    const std::string large = R"({"action":"action_setup_player","settings":{"working_schedule":{"type":"always","schedule":[)" +
                              repeated("{}", 1000000) + "]}}}";
    size_t from = env.mqtt().mark();
    row("longest main-loop gap, a 3 MB working schedule in action_setup_player",
        measureWhile(
            env, [&] { env.mqtt().publish(kCode, large, 1, false); },
            [&] { return appliedSince(from, "working_schedule", R"({"schedule":[{},{})"); }, 2000));
    from = env.mqtt().mark();
    row("longest main-loop gap, a small action_setup_player after it",
        measureWhile(
            env,
            [&] { env.mqtt().publish(kCode, R"({"action":"action_setup_player","settings":{"volume_timeout":5}})", 1, false); },
            [&] { return appliedSince(from, "volume_timeout", "5"); }, 2000));
  }

  if (runs("playlist")) {
    // Web media only: nothing to download, every medium is taken in at once.
    std::string media;
    for (size_t i = 0; i < 100000; ++i) {
      if (i) media += ',';
      media += R"({"settings":{"duration":"5","transition":"none"},"schedule":{"always_play":true},)"
               R"("mediaType":"web_app_instance","mediaUrl":"https://apps.example.test/)" + std::to_string(i) + "\"}";
    }
    const std::string message =
        R"({"action":"publish_playlist","sender":"cms","sync_id":"many-media","data":{"success":true,"message":"ok",)"
        R"("playback_type":"playlist","playlists":[{"name":"Lobby","id":"pl-many","playback_type":"playlist",)"
        R"("is_paused":false,"playlist_schedule":{"always_play":true},"media":[)" + media + "]}]}}";
    const std::string done = "All media files for all playlists have been downloaded.";
    const size_t before = occurrences(lv::readFileText(playerLog).value_or(""), done);
    row("longest main-loop gap, a playlist of 100,000 media",
        measureWhile(
            env, [&] { env.mqtt().publish(kCode, message, 1, false); },
            [&] { return occurrences(lv::readFileText(playerLog).value_or(""), done) > before; }, 2000));
  }
  return player->running() ? 0 : 1;
}
