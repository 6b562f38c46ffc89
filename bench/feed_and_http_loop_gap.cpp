// Data feeds and answers too long to hold, against the real player: it runs against the local
// CMS and broker, and a thread calls its loopback trigger API (answered on the main loop) every
// 20 ms, the longest call being the longest main-loop gap. A composition shows the names of a
// data feed: on the left the first row for good, on the right stepping a row every second.
// Rows:
// - the longest main-loop gap while a feed of 1,000,000 rows (57 MB) is fetched and shown and
//   its rows stepped every second, through its first refresh (70 s), with its value on screen:
//   goal under 100 ms;
// - the player's resident memory while the next feed answers arrive, a gzip answer of 1 MiB
//   that unpacks to 1 GiB and one that declares 30 GB: its growth over before them, goal no
//   more than the 64 MiB that one answer may hold;
// - the resident memory 60 s after the large feed gave way to one of three rows, goal within
//   1.5 times what it was before the large feed.
// Run (in a network namespace of its own, so that no other process answers on port 5544):
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_feed_and_http_loop_gap'
// (starts its own X server)
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "memory_growth.hpp"
#include "support/cms_fixture.hpp"
#include "support/display_shots.hpp"
#include "support/feed_documents.hpp"
#include "support/gzip_body.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"
#include "paired_player.hpp"
#include "target_row.hpp"

namespace {

constexpr const char* kCode = "BFH472";
constexpr const char* kFeedPath = "data-feed/menu";
constexpr long long kHeldBodyMiB = 64;

nlohmann::json boardMessage() {
  using nlohmann::json;
  auto text = [](int x, const char* colour, const char* id, json binding) {
    binding["feedId"] = "menu";
    binding["columnId"] = "name";
    return json{{"type", "text"}, {"id", id}, {"x", x}, {"y", 0}, {"width", 960}, {"height", 1080},
                {"properties", {{"text", ""}, {"fontSize", 300}, {"fill", colour}, {"dataFeed", binding}}}};
  };
  json objects = json::array({text(0, "#00ff00", "fixed", {{"rowMode", "1"}}),
                              text(960, "#0000ff", "cycling", {{"cycleDuration", 1}, {"enableCycleReset", true}})});
  json item = {{"id", "board"}, {"item_id", "board"}, {"mediaType", "composition"}, {"settings", {{"duration", 600}}},
               {"composition", {{"width", 1920}, {"height", 1080}, {"objects", objects}}}};
  json campaign = {{"playback_type", "campaign"}, {"campaign_id", "feed-board"}, {"campaign_name", "Feed board"},
                   {"campaign_schedule", {{"always_play", true}}}, {"is_paused", false},
                   {"zones", json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                           {"mediaItems", {item}}}})}};
  return {{"action", "publish_campaign"}, {"sender", "cms"}, {"sync_id", "feed-board"},
          {"data", {{"success", true}, {"message", "ok"}, {"playerCampaigns", json::array({campaign})}}}};
}

// Whether the left half of the screen shows the green name, by its pixels.
bool valueOnScreen(const std::string& dir) {
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(lvtest::screenshot(dir, "feed").c_str(), nullptr);
  if (!shot) return false;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  int green = 0;
  for (int y = 0; y < std::min(1080, gdk_pixbuf_get_height(shot)); y += 8)
    for (int x = 0; x < std::min(960, gdk_pixbuf_get_width(shot)); x += 8) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] < 60 && p[1] > 200 && p[2] < 60) ++green;
    }
  g_object_unref(shot);
  return green > 50;
}

double mib(long kib) { return kib / 1024.0; }

}  // namespace

int main() {
  lvtest::PrivateDisplay display;
  if (!lvbench::displayStarted(display)) return 2;
  lvtest::TempHome home;
  lvtest::CmsEnvironment env;
  lvbench::pairNextPlayerAs(env, kCode);
  auto player = lvbench::startOnlinePlayer(env, home, kCode, home.path("player.log"));
  if (!player) return 1;
  env.waitUntil([] { return false; }, 5000);
  const long idleKiB = lvbench::smapsRollup(player->pid()).rssKiB;
  auto requests = [&] { return env.cms().log().to(kFeedPath).size(); };
  auto answeredRequests = [&] {
    size_t n = 0;
    for (const auto& r : env.cms().log().to(kFeedPath)) n += r.outcome != "pending" && r.outcome != "streaming";
    return n;
  };

  // A million rows, fetched, shown, stepped every second, and fetched again.
  const std::string large = lvtest::feedOfManyRows(1000000, "MM");
  std::fprintf(stderr, "feed of %zu bytes\n", large.size());
  env.cms().script(kFeedPath, lvsim::ScriptedAnswer::shared(200, std::move(large), -1));
  bool shown = false;
  gint64 refreshedAt = 0;
  lvbench::Measured gap = lvbench::measureWhile(
      env, [&] { env.mqtt().publish(kCode, boardMessage().dump(), 1, false); },
      [&] {
        shown = shown || valueOnScreen(home.dir());
        if (!refreshedAt && requests() >= 2) refreshedAt = g_get_monotonic_time();
        return shown && refreshedAt;
      },
      10000, 180000);
  lvbench::printTargetRow(stdout, "longest main-loop gap, a data feed of 1,000,000 rows on a 1 s cycle (its value on screen)",
                          gap.value() + (shown ? "" : " (its value not on screen)"), "< 100 ms", gap.met() && shown);

  // Two answers too long to hold, then a small feed.
  env.cms().scripts().clear(kFeedPath);
  lvsim::ScriptedAnswer unpacksLarge = lvsim::ScriptedAnswer::reply(200, lvtest::gzipOfZeros(1LL << 30));
  unpacksLarge.headers = {{"Content-Encoding", "gzip"}};
  lvsim::ScriptedAnswer declaredLarge;
  declaredLarge.fillerBytes = 30LL * 1000 * 1000 * 1000;
  env.cms().script(kFeedPath, unpacksLarge);
  env.cms().script(kFeedPath, declaredLarge);
  env.cms().script(kFeedPath, lvsim::ScriptedAnswer::reply(200, lvtest::feedOfManyRows(3, "MM"), -1));
  // The refreshed document read and the one before it let go of: shortly before the next poll.
  env.waitUntil([&] { return g_get_monotonic_time() > refreshedAt + 45 * G_USEC_PER_SEC; }, 60000);
  const size_t before = answeredRequests();
  const long beforeKiB = lvbench::smapsRollup(player->pid()).rssKiB;
  long peakKiB = beforeKiB;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      peakKiB = std::max(peakKiB, lvbench::smapsRollup(player->pid()).rssKiB);
      g_usleep(20000);
    }
  });
  const bool refused = env.waitUntil([&] { return answeredRequests() >= before + 2; }, 180000);
  sampling = false;
  sampler.join();
  const double growth = mib(peakKiB - beforeKiB);
  std::fprintf(stderr, "resident before the two answers %.1f MiB, at most %.1f MiB while they arrived\n", mib(beforeKiB),
               mib(peakKiB));
  lvbench::printTargetRow(stdout, "resident memory growth while a 1 GiB-unpacking gzip and a 30 GB declared answer arrive",
                          lvbench::valueText(growth, " MiB") + (refused ? "" : " (not both answered)"),
                          "<= " + std::to_string(kHeldBodyMiB) + " MiB", refused && growth <= kHeldBodyMiB);

  // The small feed replaces the large one at the next refresh; 60 s later.
  const bool small = env.waitUntil([&] { return answeredRequests() >= before + 3; }, 120000);
  env.waitUntil([] { return false; }, 60000);
  const long afterKiB = lvbench::smapsRollup(player->pid()).rssKiB;
  std::fprintf(stderr, "resident idle before the large feed %.1f MiB, 60 s after it went %.1f MiB\n", mib(idleKiB),
               mib(afterKiB));
  lvbench::printTargetRow(stdout, "resident memory 60 s after a 1,000,000-row feed gave way to a small one, over before it",
                          lvbench::valueText(static_cast<double>(afterKiB) / idleKiB, "x", 2) + (small ? "" : " (no small feed)"),
                          "<= 1.5x", small && afterKiB <= idleKiB * 3 / 2);
  return player->running() ? 0 : 1;
}
