// The session through an HTTP proxy named in the environment, as on a site that reaches the
// internet only through one: the proxy setting in the forms people write, and a real CONNECT
// proxy on 127.0.0.1 in front of real brokers, with the liveness watch on the proxied socket.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "mqtt/mqtt_fixture.hpp"
#include "mqtt/tcp_proxy.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/mqtt_proxy.hpp"

using lv::MqttClientService;
using lvtest::Consumers;
using lvtest::MqttTest;
using lvtest::TcpProxy;
using lvtest::failureOf;
using lvtest::runLoopUntil;
using lvtest::waitFor;

namespace {

TEST(MqttProxySetting, TheFormsPeopleWriteAreHandedOnAsTheLibraryReadsThem) {
  struct Case {
    const char* setting;
    const char* address;  // "" when unusable or empty
    int port;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:3128", "127.0.0.1:3128", 3128},
           {"http://127.0.0.1:3128/", "127.0.0.1:3128", 3128},
           {"HTTP://proxy.example:8080", "proxy.example:8080", 8080},
           {"https://proxy.example:3129", "proxy.example:3129", 3129},
           {"proxy.example:3128", "proxy.example:3128", 3128},
           {" http://user:p%40ss@proxy.example:3128 ", "user:p%40ss@proxy.example:3128", 3128},
           {"http://proxy.example", "proxy.example:80", 80},
           {"http://[::1]:3128", "[::1]:3128", 3128},
           {"::1", "[::1]:80", 80},
           {"", "", 0},
           {"socks5://proxy.example:1080", "", 0},
           {"http://proxy.example:70000", "", 0},
           {"http://user:secret@:3128", "", 0},
       }) {
    SCOPED_TRACE(c.setting);
    lv::MqttProxyReading reading = lv::readMqttProxy(c.setting);
    EXPECT_EQ(reading.proxy ? reading.proxy->address : "", c.address);
    EXPECT_EQ(reading.proxy ? reading.proxy->port : 0, c.port);
    bool blank = std::string(c.setting).empty();
    EXPECT_EQ(reading.problem.has_value(), !blank && std::string(c.address).empty());
    if (reading.problem) {
      EXPECT_EQ(reading.problem->find("secret"), std::string::npos) << "no password in the log";
    }
    if (reading.proxy) {
      EXPECT_EQ(reading.proxy->hostPort.find('@'), std::string::npos);
    }
  }
}

// A broker process stopped with SIGSTOP (its sockets stay open, nothing answers), let go on at
// the latest when the test ends.
class FrozenBroker {
 public:
  explicit FrozenBroker(int pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~FrozenBroker() { resume(); }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  int pid_;
};

// https_proxy for the length of one test.
class ProxySetting {
 public:
  explicit ProxySetting(const std::string& value) { setenv("https_proxy", value.c_str(), 1); }
  ~ProxySetting() { unsetenv("https_proxy"); }
};

class MqttThroughProxy : public MqttTest {
 protected:
  // Connects through the proxy and waits until the subscriptions are in place.
  void connectThroughProxy(MqttClientService& mqtt) {
    testing::internal::CaptureStdout();
    auto connected = mqtt.connect(code_);
    bool finished = waitFor(connected);
    std::string failure = finished ? failureOf(connected) : "no answer";
    if (!failure.empty()) {
      log = testing::internal::GetCapturedStdout();
      FAIL() << failure << "\n" << log;
    }
    lvtest::subscribeAndSettle(mqtt, code_);
    log = testing::internal::GetCapturedStdout();
  }
  std::string log;
};

TEST_F(MqttThroughProxy, TheSessionGoesThroughTheProxyWithItsSocketWatched) {
  TcpProxy proxy(0, TcpProxy::Mode::httpConnect);
  ProxySetting setting("http://127.0.0.1:" + std::to_string(proxy.port()));
  MqttClientService mqtt;
  Consumers got(mqtt);
  connectThroughProxy(mqtt);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(proxy.connectTargets().size(), 1u);
  EXPECT_EQ(proxy.connectTargets()[0], "127.0.0.1:" + std::to_string(broker().wssPort));
  EXPECT_NE(log.find("Connecting through the proxy 127.0.0.1:" + std::to_string(proxy.port())), std::string::npos) << log;
  EXPECT_EQ(log.find("The connection's socket is unknown"), std::string::npos) << log;

  // The watch on the proxied socket notices a broker that stops answering: the connection ends
  // because the watch gave up after its 15 s of silence, not by the library's own keep-alive
  // (which on its own waits 75 s, beyond the wait here).
  testing::internal::CaptureStdout();
  FrozenBroker frozen(broker().pid());
  bool left = runLoopUntil([&] { return !mqtt.isConnected(); }, 40000);
  std::string frozenLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(left) << "the frozen broker was not left\n" << frozenLog;
  std::smatch origin;
  ASSERT_TRUE(std::regex_search(frozenLog, origin, std::regex("origin: no answer from the broker for (\\d+) s")))
      << frozenLog;
  EXPECT_GE(std::stoi(origin[1]), 15) << frozenLog;
  frozen.resume();
  EXPECT_TRUE(runLoopUntil([&] { return mqtt.isConnected() && got.backOnline >= 2; })) << "not back through the proxy";
  EXPECT_GE(proxy.connectTargets().size(), 2u);
}

TEST_F(MqttThroughProxy, TheBrokersShortKeepAliveHoldsThroughTheProxyForAMinute) {
  lvtest::LocalBroker strict({}, "max_keepalive 10");
  useBrokerUrl(strict.url);
  TcpProxy proxy(0, TcpProxy::Mode::httpConnect);
  ProxySetting setting("http://127.0.0.1:" + std::to_string(proxy.port()));
  MqttClientService mqtt;
  Consumers got(mqtt);
  connectThroughProxy(mqtt);
  ASSERT_FALSE(HasFatalFailure());
  auto droppedOnce = [&] { return !mqtt.isConnected() || got.backOnline > 1; };
  EXPECT_FALSE(runLoopUntil(droppedOnce, 60000)) << "the session was dropped";
  EXPECT_EQ(got.backOnline, 1);
  EXPECT_EQ(proxy.connectTargets().size(), 1u);
  EXPECT_EQ(strict.log().find("exceeded timeout"), std::string::npos) << strict.log();
}

// A proxy the client cannot use is named in the log as the reason, and so is the proxy in the
// failure of a connection through one that is not there.
TEST_F(MqttThroughProxy, AProxyThatCannotBeUsedIsNamedInTheFailure) {
  MqttClientService mqtt;
  {
    ProxySetting setting("socks5://127.0.0.1:1080");
    testing::internal::CaptureStdout();
    auto attempt = mqtt.connect(code_);
    ASSERT_TRUE(waitFor(attempt));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(failureOf(attempt), "");
    EXPECT_NE(log.find("MQTT cannot go through the proxy set in https_proxy: it is a socks5 proxy"), std::string::npos)
        << log;
  }
  {
    ProxySetting setting("http://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()));
    auto attempt = mqtt.connect(code_);
    ASSERT_TRUE(waitFor(attempt));
    EXPECT_NE(failureOf(attempt).find("(through the proxy 127.0.0.1:"), std::string::npos) << failureOf(attempt);
  }
}

}  // namespace
