// lumenvia-supervision-child --start-ms MS --minutes N --machine-id FILE [--set-wall-ahead SECONDS --after SECONDS]
//                            [--monotonic-start-ms MS]
// lumenvia-supervision-child --real-seconds N --machine-id FILE
//
// Runs the player model (transport and model as the root screen makes them) on a virtual clock
// that starts at MS milliseconds since the epoch, for N virtual minutes, then exits with status
// 0. Network I/O is real: the environment names the CMS, the broker and the CA as for the
// player (LUMENVIA_API_BASE, LUMENVIA_MQTT_URL, LUMENVIA_CA_FILE), and HOME its state. The
// reachability monitor reports the network as up, and no system program is started (the device
// facts the player gathers with them play no part here). Whatever ends the process earlier (the
// supervision's restart) shows in the exit status. With --set-wall-ahead the wall clock alone is set
// that many seconds forward (a clock correction; negative: back) once --after virtual seconds have
// passed. The monotonic clock starts at 0 (a fresh boot), or with --monotonic-start-ms where an
// earlier process of the same boot left it.
//
// With --real-seconds the model runs on the real clock for N seconds, with the random spread of
// its calls that the player's composition root installs: one of a fleet of players.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "platform/first_view.hpp"
#include "platform/http_client.hpp"
#include "platform/process_runner.hpp"
#include "platform/reachability.hpp"
#include "services/mqtt_client_service.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace {

lv::Task<bool> online() { co_return true; }

// Every program reads as not installed. Each start would fork the whole player, and the player
// asks about addresses, routes and its package every few virtual seconds: on a busy machine
// those starts, not the supervision, would set the pace.
class NoPrograms : public lv::ProcessRunner {
 public:
  lv::Task<lv::ProcessResult> run(lv::ProcessRequest request) override {
    lv::ProcessResult result;
    result.error = "not started in the supervision child: " + (request.argv.empty() ? "" : request.argv[0]);
    co_return result;
  }
};

// Runs what the main context has ready until the player is quiet: nothing left to run, no HTTP
// exchange on its way and no broker connection being attempted (the network's pace is real
// time, so virtual time waits for it). A wait that only virtual time can end is given up after
// limitMicros of real time.
void runUntilQuiet(const lv::MqttViewModel& model, gint64 limitMicros) {
  gint64 end = g_get_monotonic_time() + limitMicros;
  GMainContext* ctx = g_main_context_default();
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    if (lv::HttpClient::exchangesInFlight() > 0 || model.mqttConnecting()) {
      g_usleep(1000);
      continue;
    }
    g_usleep(500);  // a completion posted from another thread gets its turn first
    if (!g_main_context_pending(ctx)) return;
  }
}

// The player model on the real clock for `seconds`, as one player of a fleet.
int runInRealTime(long long seconds) {
  lv::RandomSpread spread;
  lv::Spread::setInstance(&spread);
  {
    lv::MqttClientService service;
    lv::MqttViewModel model(service);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_seconds(static_cast<guint>(seconds), [](gpointer l) {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  }
  lv::Spread::setInstance(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long startMs = 0, minutes = 0, wallAheadSeconds = 0, wallSetAfterSeconds = 0, monotonicStartMs = 0;
  long long realSeconds = 0;
  std::string machineId;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--real-seconds")) realSeconds = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--start-ms")) startMs = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--minutes")) minutes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--machine-id")) machineId = argv[i + 1];
    else if (!std::strcmp(argv[i], "--set-wall-ahead")) wallAheadSeconds = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--after")) wallSetAfterSeconds = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--monotonic-start-ms")) monotonicStartMs = std::atoll(argv[i + 1]);
  }
  const bool realTime = realSeconds > 0 && !machineId.empty();
  if (!realTime && (startMs <= 0 || minutes <= 0 || machineId.empty())) {
    std::cerr << "usage: lumenvia-supervision-child --start-ms MS --minutes N --machine-id FILE\n";
    return 2;
  }

  lv::Paths paths = lv::Paths::get();
  paths.machineIdFiles = {machineId};
  lv::Paths::set(paths);
  lv::Reachability::instance().setProbe([] { return online(); });
  NoPrograms noPrograms;
  lv::ProcessRunner::setInstance(&noPrograms);
  lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{1920, 1080}); });
  if (realTime) return runInRealTime(realSeconds);

  lv::VirtualClock clock{lv::WallTime(std::chrono::milliseconds(startMs)), monotonicStartMs * 1000};
  lv::Clock::setInstance(&clock);

  {
    lv::MqttClientService service;
    lv::MqttViewModel model(service);
    // Virtual time moves only while the player is quiet, so that the network keeps up with the
    // virtual clock however busy the machine is; and then straight to the next timer, as nothing
    // the player waits for can happen before it.
    const lv::Millis total = std::chrono::minutes(minutes);
    const lv::Millis wallSetAt = std::chrono::seconds(wallSetAfterSeconds);
    bool wallSet = wallAheadSeconds == 0;
    lv::Millis elapsed{0};
    while (elapsed < total) {
      lv::Millis step = std::max(clock.untilNextTimer().value_or(total), lv::Millis(1));
      step = std::min(step, total - elapsed);
      if (!wallSet) step = std::min(step, std::max(wallSetAt - elapsed, lv::Millis(0)));
      clock.advance(step);
      elapsed += step;
      if (!wallSet && elapsed >= wallSetAt) {
        clock.setWall(clock.now() + std::chrono::seconds(wallAheadSeconds));
        wallSet = true;
      }
      runUntilQuiet(model, 5'000'000);
    }
    std::cout << "supervision child: ran " << minutes << " virtual minutes" << std::endl;
  }
  lv::Reachability::instance().setProbe(nullptr);
  lv::ProcessRunner::setInstance(nullptr);
  lv::Clock::setInstance(nullptr);
  return 0;
}
