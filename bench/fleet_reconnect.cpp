// A fleet of players and one broker: 20 players (the player model and its transport, each in a
// process of its own with its own HOME and machine id, paired with the local CMS) start together;
// the broker is stopped for 10 s and started again, and later for 120 s. For each outage the
// rows give when the players were back (the first online status each one publishes once its
// broker accepted it, stamped by the player): the spread of their returns, the most returns in
// any one second, and the slowest player's return after the broker.
//
//   bench_fleet_reconnect [--players N] [--short-outage S] [--long-outage S]
//
// The players run tools/supervision_child in its real-time mode, which builds the model and
// installs the random spread as the player's composition root does.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "cms_sim/cms_stack.hpp"
#include "cms_sim/paho_client.hpp"
#include "support/temp_home.hpp"

#include "target_row.hpp"

namespace {

int64_t wallMs() { return g_get_real_time() / 1000; }

// Turns the main loop (the CMS, its MQTT session and the players' WebSocket bridge live on it)
// until done() holds or ms pass.
bool pumpUntil(const std::function<bool()>& done, int ms) {
  const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  gint64 nextCheck = 0;
  while (g_get_monotonic_time() < end) {
    if (g_get_monotonic_time() >= nextCheck) {
      if (done()) return true;
      nextCheck = g_get_monotonic_time() + 100'000;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}
void pumpFor(int ms) { pumpUntil([] { return false; }, ms); }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Player {
  std::string code;
  std::string home;
  GSubprocess* process = nullptr;
};

// The online statuses of the players as the broker hands them on, from a client of its own
// that connects (over TCP, straight to the broker) as soon as the broker takes connections.
class StatusWatch {
 public:
  explicit StatusWatch(int brokerTcpPort) {
    for (int attempt = 0; attempt < 600 && !connected_; ++attempt) {
      lvsim::PahoOptions options;
      options.url = "tcp://127.0.0.1:" + std::to_string(brokerTcpPort);
      options.connectTimeoutSec = 2;
      client_ = std::make_unique<lvsim::PahoClient>(options);
      std::optional<bool> result;
      client_->connect([&](bool ok, const std::string&) { result = ok; });
      pumpUntil([&] { return result.has_value(); }, 3000);
      connected_ = result.value_or(false);
      if (!connected_) g_usleep(50'000);
    }
    if (!connected_) return;
    client_->onMessage = [this](const lvsim::MqttMessage& m) { take(m); };
    bool subscribed = false;
    client_->subscribe("+/player_status", 1, [&](bool ok, const std::string&) { subscribed = ok; });
    pumpUntil([&] { return subscribed; }, 5000);
  }

  // Player code -> the stamps of its online statuses at or after fromMs.
  std::map<std::string, std::vector<int64_t>> since(int64_t fromMs) const {
    std::map<std::string, std::vector<int64_t>> out;
    for (const auto& [code, stamps] : stamps_)
      for (int64_t ts : stamps)
        if (ts >= fromMs) out[code].push_back(ts);
    return out;
  }

 private:
  void take(const lvsim::MqttMessage& m) {
    const nlohmann::json record = m.json();
    if (!record.is_object() || record.value("status", "") != "online" || !record["ts"].is_number_integer()) return;
    auto& list = stamps_[m.topic.substr(0, m.topic.find('/'))];
    const int64_t ts = record["ts"].get<int64_t>();
    if (std::find(list.begin(), list.end(), ts) == list.end()) list.push_back(ts);
  }
  std::unique_ptr<lvsim::PahoClient> client_;
  bool connected_ = false;
  std::map<std::string, std::vector<int64_t>> stamps_;
};

struct Outcome {
  size_t back = 0;             // players with an online status after the broker returned
  double spreadSeconds = 0;    // first return of the last player less that of the first
  size_t mostInOneSecond = 0;  // players back in the busiest second
  double slowestSeconds = 0;   // the last player's first return after the broker
  std::vector<std::string> missing;  // players not back
  std::vector<size_t> perSecond;     // players back in each second after the broker
};

Outcome outage(lvsim::CmsStack& stack, const std::vector<Player>& players, int seconds) {
  // The players reach the broker through the bridge of this process, whose loop stands still
  // while the broker starts again: the bridge refuses them until the broker is up (and the tries
  // that waited for the loop meanwhile are refused), as the broker's own closed port would.
  stack.bridge().setRefusing(true);
  stack.broker().stop();
  pumpFor(seconds * 1000);
  stack.broker().restart();
  StatusWatch watch(stack.broker().env().tcpPort);
  pumpFor(300);
  const int64_t backAt = wallMs();
  stack.bridge().setRefusing(false);
  // Every player back, or a minute and a half without.
  pumpUntil([&] { return watch.since(backAt).size() >= players.size(); }, 90000);
  // A player's first online status after the broker is its return; the later ones of a player
  // that is back are the watchdog's republishing, no connections.
  Outcome o;
  const auto back = watch.since(backAt);
  for (const Player& p : players)
    if (!back.count(p.code)) o.missing.push_back(p.code);
  std::vector<int64_t> firsts;
  std::map<int64_t, size_t> perSecond;
  for (const auto& [code, stamps] : watch.since(backAt)) {
    firsts.push_back(*std::min_element(stamps.begin(), stamps.end()));
    ++perSecond[(firsts.back() - backAt) / 1000];
  }
  o.back = firsts.size();
  if (!firsts.empty()) {
    auto [first, last] = std::minmax_element(firsts.begin(), firsts.end());
    o.spreadSeconds = static_cast<double>(*last - *first) / 1000.0;
    o.slowestSeconds = static_cast<double>(*last - backAt) / 1000.0;
  }
  for (const auto& [second, count] : perSecond) o.mostInOneSecond = std::max(o.mostInOneSecond, count);
  for (int64_t second = 0; !perSecond.empty() && second <= perSecond.rbegin()->first; ++second)
    o.perSecond.push_back(perSecond.count(second) ? perSecond.at(second) : 0);
  return o;
}

void printOutcome(const char* name, int seconds, const Outcome& o, size_t fleet, double slowestGoal) {
  std::printf("| %s outage (%d s) | %zu of %zu back | spread %.1f s | most back in one second %zu | slowest %.1f s |\n", name,
              seconds, o.back, fleet, o.spreadSeconds, o.mostInOneSecond, o.slowestSeconds);
  std::string counts;
  for (size_t n : o.perSecond) counts += (counts.empty() ? "" : " ") + std::to_string(n);
  std::printf("| %s outage | back in each second after the broker: %s |\n", name, counts.c_str());
  for (const std::string& code : o.missing)
    std::printf("| %s outage | %s not back: see its console.log |\n", name, code.c_str());
  const std::string what = std::string("fleet of ") + std::to_string(fleet) + ", " + std::to_string(seconds) + " s outage: ";
  lvbench::printTargetRow(stdout, what + "most players back in one second", std::to_string(o.mostInOneSecond),
                          "<= " + std::to_string(fleet / 4), o.back == fleet && o.mostInOneSecond <= fleet / 4);
  lvbench::printTargetRow(stdout, what + "slowest return after the broker", lvbench::valueText(o.slowestSeconds, " s"),
                          "<= " + lvbench::valueText(slowestGoal, " s", 0), o.back == fleet && o.slowestSeconds <= slowestGoal);
}

}  // namespace

int main(int argc, char** argv) {
  int fleet = 20, shortOutage = 10, longOutage = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--players")) fleet = std::max(2, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--short-outage")) shortOutage = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--long-outage")) longOutage = std::atoi(argv[i + 1]);
  }
  const std::string loadBefore = loadAverage();
  lvsim::CmsStack stack;
  auto startWatch = std::make_unique<StatusWatch>(stack.broker().env().tcpPort);
  const std::string child = lvtest::binaryDir() + "/tools/supervision_child/lumenvia-supervision-child";
  const int runSeconds = 60 + shortOutage + longOutage + 300;
  char folderTemplate[] = "/tmp/lumenvia-fleet.XXXXXX";
  const std::string folder = g_mkdtemp(folderTemplate);

  std::vector<Player> players(static_cast<size_t>(fleet));
  for (int i = 0; i < fleet; ++i) {
    Player& p = players[static_cast<size_t>(i)];
    char code[16], machineId[40];
    std::snprintf(code, sizeof code, "FLEET%02d", i);
    std::snprintf(machineId, sizeof machineId, "f1ee7000000000000000000000%06d", i);
    p.code = code;
    p.home = folder + "/" + code;
    g_mkdir_with_parents(p.home.c_str(), 0700);
    g_file_set_contents((p.home + "/machine-id").c_str(), machineId, -1, nullptr);
    stack.cms().pairing().addDevice(machineId, code, true);
  }
  // Started together, as after a power cut.
  for (Player& p : players) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    for (const auto& [key, value] : stack.environment()) g_subprocess_launcher_setenv(launcher, key.c_str(), value.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "HOME", p.home.c_str(), TRUE);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "INVOCATION_ID"})
      g_subprocess_launcher_unsetenv(launcher, name);
    g_subprocess_launcher_set_stdout_file_path(launcher, (p.home + "/console.log").c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, (p.home + "/console.log").c_str());
    const std::string seconds = std::to_string(runSeconds), machineIdFile = p.home + "/machine-id";
    const gchar* args[] = {child.c_str(), "--real-seconds", seconds.c_str(), "--machine-id", machineIdFile.c_str(), nullptr};
    GError* error = nullptr;
    p.process = g_subprocess_launcher_spawnv(launcher, args, &error);
    g_object_unref(launcher);
    if (!p.process) {
      std::fprintf(stderr, "bench_fleet_reconnect: cannot start %s: %s\n", child.c_str(), error ? error->message : "?");
      return 1;
    }
  }
  const int64_t startedAt = wallMs();
  const bool allUp = pumpUntil([&] { return startWatch->since(startedAt).size() >= players.size(); }, 90000);
  std::printf("Fleet of %d players against one broker (load before %s):\n", fleet, loadBefore.c_str());
  std::printf("| start | %zu of %d online after %.1f s |\n", startWatch->since(startedAt).size(), fleet,
              static_cast<double>(wallMs() - startedAt) / 1000.0);
  startWatch.reset();
  pumpFor(30000);  // the timers run a while before the first outage

  Outcome shortRun, longRun;
  if (allUp) {
    shortRun = outage(stack, players, shortOutage);
    pumpFor(30000);
    longRun = outage(stack, players, longOutage);
  }
  printOutcome("short", shortOutage, shortRun, players.size(), 15);
  printOutcome("long", longOutage, longRun, players.size(), 35);
  std::printf("| load after | %s |\n", loadAverage().c_str());

  for (Player& p : players) {
    g_subprocess_send_signal(p.process, SIGTERM);
    g_subprocess_wait(p.process, nullptr, nullptr);
    g_object_unref(p.process);
  }
  lvtest::runLoopUntil([] { return false; }, 100);
  // The players' folders stay when one was missing, for its console.
  const bool everyoneBack = shortRun.missing.empty() && longRun.missing.empty() && allUp;
  if (!everyoneBack) {
    std::printf("| players' folders | %s |\n", folder.c_str());
    return 1;
  }
  std::string rm = "rm -rf '" + folder + "'";
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
