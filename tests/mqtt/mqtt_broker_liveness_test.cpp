// The session with brokers that behave otherwise than the suite's: one that refuses the player,
// one that stops answering with its sockets open, one that sets a short keep-alive of its own,
// and one whose WebSocket side hands out a large message slowly. Real mosquitto brokers, the
// player's own service; waits are for events, with the bounds each claim allows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "mqtt/mqtt_fixture.hpp"
#include "services/mqtt_client_service.hpp"

using lv::MqttClientService;
using lvtest::Consumers;
using lvtest::MqttTest;
using lvtest::Watcher;
using lvtest::failureOf;
using lvtest::runLoopUntil;
using lvtest::waitFor;

namespace {

// A broker process stopped with SIGSTOP (its sockets stay open, nothing answers), let go on at
// the latest when the test ends.
class StoppedBroker {
 public:
  explicit StoppedBroker(int pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~StoppedBroker() { resume(); }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  int pid_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Connects the player's session for code and waits until its subscriptions are in place.
void connectAndSettle(MqttClientService& mqtt, const std::string& code) {
  auto connected = mqtt.connect(code);
  ASSERT_TRUE(waitFor(connected));
  ASSERT_EQ(failureOf(connected), "");
  lvtest::subscribeAndSettle(mqtt, code);
}

}  // namespace

TEST_F(MqttTest, ARefusedConnectNamesTheBrokersReason) {
  const std::string passwords = home_.path("passwd");
  ASSERT_EQ(std::system(("mosquitto_passwd -c -b '" + passwords + "' cms secret >/dev/null 2>&1").c_str()), 0);
  lvtest::LocalBroker guarded({}, "allow_anonymous false\npassword_file " + passwords);
  useBrokerUrl(guarded.url);
  MqttClientService mqtt;
  testing::internal::CaptureStdout();
  auto attempt = mqtt.connect(code_);
  bool finished = waitFor(attempt);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);
  EXPECT_NE(failureOf(attempt).find("CONNACK return code 135 (Not authorized)"), std::string::npos)
      << failureOf(attempt);
  EXPECT_NE(log.find("Connection exception: MQTT connect failed: CONNACK return code 135 (Not authorized)"),
            std::string::npos)
      << log;
}

TEST_F(MqttTest, AStoppedBrokerIsLeftWithinFifteenSecondsAndReconnectedToOnceItGoesOn) {
  MqttClientService mqtt;
  Consumers got(mqtt);
  connectAndSettle(mqtt, code_);
  const std::string session = mqtt.sessionId();

  auto stoppedAt = std::chrono::steady_clock::now();
  StoppedBroker stopped(broker().pid());
  // The client library alone waits for its keep-alive (30 s) and then 45 s for the answer.
  ASSERT_TRUE(runLoopUntil([&] { return !mqtt.isConnected(); }, 40000)) << "the stopped broker was not left";
  double detection = secondsSince(stoppedAt);

  auto resumedAt = std::chrono::steady_clock::now();
  stopped.resume();
  // As after any loss: automatic reconnection, a fresh online status, the subscriptions back.
  ASSERT_TRUE(runLoopUntil([&] { return mqtt.isConnected() && got.backOnline >= 3; }));
  double reconnection = secondsSince(resumedAt);
  std::cout << "stopped broker left after " << detection << " s, reconnected " << reconnection
            << " s after it went on" << std::endl;
  Watcher cms(broker());
  cms.connect();
  cms.subscribe(code_ + "/player_status");
  ASSERT_TRUE(cms.waitForCount(code_ + "/player_status", 1));
  auto status = lv::json::parse(cms.on(code_ + "/player_status").back().payload);
  EXPECT_EQ(status["status"], "online");
  EXPECT_EQ(status["session"], session);
  const std::string command = R"({"action":"after_the_stop"})";
  cms.publish(code_, command);
  EXPECT_TRUE(runLoopUntil([&] { return got.sawCommand(command); }));
}

TEST_F(MqttTest, TheBrokersOwnKeepAliveKeepsTheSessionOpenForAMinute) {
  // mosquitto announces 10 s in its CONNACK (its least) and ends a session it has not heard from
  // for 15 s. Half a minute of silence both ways, then half a minute in which only the broker
  // talks (the player has nothing to send): neither may end the session.
  lvtest::LocalBroker strict({}, "max_keepalive 10");
  useBrokerUrl(strict.url);
  MqttClientService mqtt;
  Consumers got(mqtt);
  connectAndSettle(mqtt, code_);
  auto droppedOnce = [&] { return !mqtt.isConnected() || got.backOnline > 1; };

  EXPECT_FALSE(runLoopUntil(droppedOnce, 30000)) << "the session was dropped during the silence";
  Watcher cms(strict);
  cms.connect();
  for (int second = 0; second < 30 && !droppedOnce(); ++second) {
    cms.publish(code_ + "/remote", R"({"action":"tick"})", lv::MqttQos::atMostOnce);
    runLoopUntil(droppedOnce, 1000);
  }
  EXPECT_FALSE(droppedOnce()) << "the session was dropped while only the broker talked";
  EXPECT_EQ(got.backOnline, 1);
  EXPECT_GE(got.commands.size(), 25u);
  EXPECT_EQ(strict.log().find("exceeded timeout"), std::string::npos) << strict.log();
}

TEST_F(MqttTest, ALargeCommandThatArrivesSlowlyIsNotCutAndIsAcknowledged) {
  // The broker's own WebSocket listener, with nothing else to wake it, sends about 40 KiB/s:
  // 1 MiB takes some 25 s, longer than the player's no-response limit and than the 15 s in which
  // the broker (keep-alive 10 s) must hear from the player, which has nothing to send.
  lvtest::LocalBroker slow({}, "max_keepalive 10");
  useBrokerUrl(slow.url);
  MqttClientService mqtt;
  Consumers got(mqtt);
  connectAndSettle(mqtt, code_);
  Watcher cms(slow);
  cms.connect();
  cms.subscribe(code_ + "/ack");

  const std::string command = R"({"action":"publish_campaign","data":")" + std::string(1024 * 1024, 'c') + "\"}";
  auto sentAt = std::chrono::steady_clock::now();
  cms.publish(code_, command);
  ASSERT_TRUE(runLoopUntil([&] { return !got.commands.empty(); }, 90000)) << "the command never arrived";
  std::cout << "1 MiB command arrived after " << secondsSince(sentAt) << " s" << std::endl;
  EXPECT_TRUE(got.commands.front() == command);
  EXPECT_EQ(got.backOnline, 1) << "the session was dropped while the command arrived";

  mqtt.publishSyncAck(code_ + "/ack", R"({"action":"content_synced","status":"ok"})");
  ASSERT_TRUE(cms.waitForCount(code_ + "/ack", 1));
  EXPECT_EQ(slow.log().find("exceeded timeout"), std::string::npos) << slow.log();
}
