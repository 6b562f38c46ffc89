#include "mqtt/mqtt_fixture.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/crypto.hpp"
#include "core/spread.hpp"

namespace lvtest {

LocalBroker* MqttTest::broker_ = nullptr;
BrokerWaker* MqttTest::waker_ = nullptr;

Watcher::Watcher(const LocalBroker& broker, const std::string& clientId)
    : connection(broker.tcpUrl(), clientId.empty() ? "watcher-" + lv::randomHex(4) : clientId) {
  connection.setAutoReconnect(false);
  connection.onMessage = [this](const lv::MqttReceived& m) { received.push_back(m); };
}

void Watcher::connect() {
  lv::MqttConnectSettings settings;
  settings.clientId = connection.clientId();
  auto f = connection.connect(settings);
  ASSERT_TRUE(waitFor(f)) << "watcher connect timed out";
  ASSERT_EQ(failureOf(f), "");
}

void Watcher::subscribe(const std::string& filter, lv::MqttQos qos) {
  bool granted = false;
  connection.onSubscribed = [&](const std::string& t) {
    if (t == filter) granted = true;
  };
  ASSERT_TRUE(connection.subscribe(filter, qos));
  ASSERT_TRUE(runLoopUntil([&] { return granted; })) << "no SUBACK for " << filter;
  connection.onSubscribed = nullptr;
}

void Watcher::publish(const std::string& topic, const std::string& payload, lv::MqttQos qos, bool retain) {
  auto error = connection.publish(topic, payload, qos, retain);
  ASSERT_FALSE(error.has_value()) << *error;
}

void Watcher::sync(const std::string& topic) {
  std::string marker = "sync-" + lv::randomHex(6);
  publish(topic, marker);
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto& m : received)
      if (m.topic == topic && m.payload == marker) return true;
    return false;
  })) << "sync marker did not come back on " << topic;
  std::erase_if(received, [&](const lv::MqttReceived& m) { return m.payload == marker; });
}

std::vector<lv::MqttReceived> Watcher::on(const std::string& topic) const {
  std::vector<lv::MqttReceived> out;
  for (auto& m : received)
    if (m.topic == topic) out.push_back(m);
  return out;
}

bool Watcher::waitForCount(const std::string& topic, size_t count, int limitMs) {
  return runLoopUntil([&] { return on(topic).size() >= count; }, limitMs);
}

void MqttTest::SetUpTestSuite() {
  broker_ = new LocalBroker();
  waker_ = new BrokerWaker(broker_->tcpPort);
}

void MqttTest::TearDownTestSuite() {
  delete waker_;
  waker_ = nullptr;
  delete broker_;
  broker_ = nullptr;
}

void MqttTest::useBrokerUrl(const std::string& url) { setenv("LUMENVIA_MQTT_URL", url.c_str(), 1); }

namespace {
// The tests wait for reconnections in real time: every wait is a tenth of its step here (1.4 s
// to 3 s), still drawn through the spread as the player's are.
class TenthOfEachStep : public lv::Spread {
 public:
  double unit() override { return 0.9; }
};
TenthOfEachStep tenthOfEachStep;
}  // namespace

void MqttTest::SetUp() {
  lv::Spread::setInstance(&tenthOfEachStep);
  useBrokerUrl(broker_->url);
  setenv("LUMENVIA_CA_FILE", broker_->caFile.c_str(), 1);
  code_ = "p" + lv::randomHex(4);
}

void MqttTest::TearDown() {
  lv::Spread::setInstance(nullptr);
  unsetenv("LUMENVIA_MQTT_URL");
  unsetenv("LUMENVIA_CA_FILE");
  pumpLoop(20);
}

void subscribeSessionTopics(lv::MqttClientService& mqtt, const std::string& code) {
  mqtt.subscribe(code, true);
  mqtt.subscribe(code + "/remote");
  mqtt.subscribe(code + "/remote/v2/command", true);
  mqtt.subscribe(code + "/kiosk", true);
  mqtt.subscribe(code + "/plugins", true);
  mqtt.subscribe(code + "/attrs", true);
}

void subscribeAndSettle(lv::MqttClientService& mqtt, const std::string& code) {
  bool echoed = false;
  std::string marker = R"({"action":"echo_)" + lv::randomHex(6) + R"("})";
  auto previous = mqtt.onMessage;
  mqtt.onMessage = [&](lv::SharedText p) {
    if (*p == marker) echoed = true;
    else if (previous) previous(p);
  };
  subscribeSessionTopics(mqtt, code);
  mqtt.publishSyncAck(code, marker);
  bool ok = runLoopUntil([&] { return echoed; });
  mqtt.onMessage = previous;
  ASSERT_TRUE(ok) << "the player's own message did not come back on " << code;
}

Consumers::Consumers(lv::MqttClientService& mqtt) {
  mqtt.onMessage = [this](lv::SharedText p) { commands.push_back(*p); };
  mqtt.onKioskMessage = [this](lv::SharedText p) { kiosk.push_back(*p); };
  mqtt.onRemoteCommand = [this](const std::string& t, const std::string& p, bool r) { remote.emplace_back(t, p, r); };
  mqtt.onBackOnline = [this] { ++backOnline; };
}

bool Consumers::sawCommand(const std::string& payload) const {
  return std::find(commands.begin(), commands.end(), payload) != commands.end();
}

bool waitFor(const lv::Future<void>& f, int limitMs) {
  return runLoopUntil([&] { return f.isDone(); }, limitMs);
}

std::string failureOf(const lv::Future<void>& f) {
  if (!f.failed()) return "";
  return lv::describeError(f.error());
}

}  // namespace lvtest
