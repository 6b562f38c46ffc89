// Messages per second from the broker through MqttClientService (secure WebSocket) to the
// command consumer, against mosquitto_sub (plain TCP) receiving the same stream in the same run.
// A local broker is started for the run; mosquitto_pub feeds the stream over TCP.
//
//   bench_mqtt_throughput [--no-waker]
//
// The test broker's WebSocket side moves one packet, or 4 KiB of a large one, per turn of its
// loop (see tests/mqtt/local_broker.hpp), so a 1 MiB message takes it about 25 s on its own. The
// run keeps the broker's loop turning as fast as it can with a TCP client publishing without
// pause; --no-waker leaves the broker at its own pace.
//
// The 1 MiB row is set by the broker's two paces more than by the player. While mosquitto_pub's
// stream comes in, each turn of the broker's one loop takes in and passes on a whole message over
// TCP (milliseconds) but only 4 KiB over WebSocket, so the player's first message is whole at about
// the time mosquitto_sub has them all; the rest follow at 4 KiB a turn (tens of microseconds). The
// ratio thus moves with the machine's cost of bulk copies against that of system calls.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "core/crypto.hpp"
#include "mqtt/local_broker.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/temp_home.hpp"

#include "target_row.hpp"

namespace {

double wallSeconds() { return static_cast<double>(g_get_real_time()) / 1e6; }

struct Result {
  double playerRate = 0;
  double subRate = 0;
  bool complete = false;
};

std::string payloadOf(size_t size, int seq) {
  std::string head = R"({"action":"publish_campaign","sync_id":"bench-)" + std::to_string(seq) + R"(","data":")";
  std::string tail = "\"}";
  return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail;
}

GSubprocess* spawn(const std::vector<std::string>& args, const std::string& stdinFile = {}) {
  GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  if (!stdinFile.empty()) g_subprocess_launcher_set_stdin_file_path(l, stdinFile.c_str());
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* e = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(l, argv.data(), &e);
  g_object_unref(l);
  if (!p) {
    std::fprintf(stderr, "cannot start %s: %s\n", args[0].c_str(), e ? e->message : "?");
    g_clear_error(&e);
  }
  return p;
}

Result runOnce(const lvtest::LocalBroker& broker, lv::MqttClientService& mqtt, const std::string& topic, size_t size,
               int count, const std::string& workDir) {
  Result r;
  const std::string port = std::to_string(broker.tcpPort);
  const std::string stream = workDir + "/stream-" + std::to_string(size) + ".txt";
  {
    std::ofstream f(stream);
    for (int i = 0; i < count; ++i) f << payloadOf(size, i) << '\n';
  }
  const std::string endFile = workDir + "/sub-end-" + std::to_string(size);
  std::remove(endFile.c_str());
  // mosquitto_sub writes its own finishing time, so the player's busy loop cannot delay it.
  std::string subLine = "mosquitto_sub -h 127.0.0.1 -p " + port + " -q 1 -t '" + topic + "' -C " + std::to_string(count) +
                        " > /dev/null; date +%s.%N > '" + endFile + "'";
  GSubprocess* sub = spawn({"sh", "-c", subLine});
  lvtest::pumpLoop(1000);  // its subscription is in place well within this

  int received = 0;
  double playerEnd = 0;
  mqtt.onMessage = [&](lv::SharedText) {
    if (++received == count) playerEnd = wallSeconds();
  };
  const double start = wallSeconds();
  GSubprocess* pub = spawn({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t", topic, "-l"}, stream);
  bool done = lvtest::runLoopUntil([&] { return received >= count; }, 300000);
  if (sub) g_subprocess_wait(sub, nullptr, nullptr);
  if (pub) g_subprocess_wait(pub, nullptr, nullptr);
  double subEnd = 0;
  std::ifstream end(endFile);
  end >> subEnd;
  if (sub) g_object_unref(sub);
  if (pub) g_object_unref(pub);
  std::remove(stream.c_str());
  mqtt.onMessage = nullptr;
  r.complete = done && subEnd > start;
  if (r.complete) {
    r.playerRate = count / (playerEnd - start);
    r.subRate = count / (subEnd - start);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  bool waker = !(argc > 1 && std::strcmp(argv[1], "--no-waker") == 0);
  lvtest::TempHome home;
  lvtest::LocalBroker broker;
  std::unique_ptr<lvtest::BrokerWaker> wake;
  if (waker) wake = std::make_unique<lvtest::BrokerWaker>(broker.tcpPort, std::chrono::microseconds(0));
  setenv("LUMENVIA_MQTT_URL", broker.url.c_str(), 1);
  setenv("LUMENVIA_CA_FILE", broker.caFile.c_str(), 1);
  std::string code = "bench" + lv::randomHex(4);

  lv::MqttClientService mqtt;
  auto connected = mqtt.connect(code);
  lvtest::runLoopUntil([&] { return connected.isDone(); }, 30000);
  if (!mqtt.isConnected()) {
    std::fprintf(stderr, "player did not connect\n");
    return 1;
  }
  mqtt.subscribe(code, true);
  lvtest::pumpLoop(500);

  struct Case {
    const char* name;
    size_t size;
    int count;
  };
  const Case cases[] = {{"1 KiB", 1024, 5000}, {"1 MiB", 1024 * 1024, 100}};
  std::printf("MQTT throughput, broker to consumer (%s)\n", waker ? "broker loop kept turning" : "broker at its own pace");
  std::printf("%-6s %8s %16s %16s %8s\n", "size", "messages", "player msg/s", "mosquitto_sub/s", "ratio");
  int failures = 0;
  for (const auto& c : cases) {
    Result r = runOnce(broker, mqtt, code, c.size, c.count, home.dir());
    if (!r.complete) {
      std::printf("%-6s %8d %16s\n", c.name, c.count, "incomplete");
      lvbench::printTargetRow(stdout, std::string("MQTT ") + c.name + " messages: mosquitto_sub rate / player rate",
                              "incomplete", "<= 2x", false);
      ++failures;
      continue;
    }
    double ratio = r.subRate / r.playerRate;
    std::printf("%-6s %8d %16.1f %16.1f %7.2fx\n", c.name, c.count, r.playerRate, r.subRate, ratio);
    lvbench::printTargetRow(stdout, std::string("MQTT ") + c.name + " messages: mosquitto_sub rate / player rate",
                            lvbench::valueText(ratio, "x", 2), "<= 2x", ratio <= 2.0);
  }
  return failures ? 1 : 0;
}
