// The test broker: MQTT 5 over secure WebSocket with certificate and host-name checks,
// retained QoS 1 messages of several MiB, 25-byte client ids, persistence across restarts;
// through the WebSocket bridge (what players use) and on mosquitto's own wss listener.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "cms_sim/cms_stack.hpp"
#include "cms_sim/glib_loop.hpp"
#include "support/tls_server.hpp"

namespace {

using lvsim::MqttMessage;
using lvsim::PahoClient;
using lvsim::PahoOptions;

struct Outcome {
  bool done = false;
  bool ok = false;
  std::string error;
  PahoClient::Done callback() {
    return [this](bool success, const std::string& why) {
      done = true;
      ok = success;
      error = why;
    };
  }
  bool wait(int ms = 10000) { return lvsim::iterateUntil([this] { return done; }, ms); }
};

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lvsim::CmsStackOptions o;
    o.connectMqtt = false;
    o.pkiDir = lvtest::stackPki().dir;
    stack_ = std::make_unique<lvsim::CmsStack>(o);
  }
  std::unique_ptr<PahoClient> client(const std::string& id, const std::string& ca, const std::string& host = "127.0.0.1",
                                     int port = 0) {
    PahoOptions o;
    o.url = "wss://" + host + ":" + std::to_string(port ? port : stack_->bridge().port()) + "/mqtt";
    o.caFile = ca;
    o.clientId = id;
    return std::make_unique<PahoClient>(o);
  }
  // Connects a fresh client, subscribes filter and collects what arrives for ms.
  std::vector<MqttMessage> collect(const std::string& filter, size_t expected, int port = 0, int ms = 10000) {
    auto c = client("lq_linux_fedcba9876543210", stack_->caFile(), "127.0.0.1", port);
    std::vector<MqttMessage> got;
    c->onMessage = [&](const MqttMessage& m) { got.push_back(m); };
    Outcome connected, subscribed;
    c->connect(connected.callback());
    EXPECT_TRUE(connected.wait() && connected.ok) << connected.error;
    c->subscribe(filter, 1, subscribed.callback());
    EXPECT_TRUE(subscribed.wait() && subscribed.ok) << subscribed.error;
    lvsim::iterateUntil([&] { return got.size() >= expected; }, ms);
    return got;
  }
  std::unique_ptr<lvsim::CmsStack> stack_;
};

TEST_F(BrokerTest, RetainedQos1MessagesOverWssReachALaterSubscriber) {
  const std::string clientId = "lq_linux_0123456789abcdef";
  ASSERT_EQ(clientId.size(), 25u);
  // "localhost" is checked against the certificate's DNS name, 127.0.0.1 (below) against its IP.
  auto publisher = client(clientId, stack_->caFile(), "localhost");
  Outcome connected;
  publisher->connect(connected.callback());
  ASSERT_TRUE(connected.wait());
  ASSERT_TRUE(connected.ok) << connected.error;

  const std::string status = R"({"status":"online","session":"0011223344556677","ts":1})";
  std::string big(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  Outcome first, second;
  publisher->publish("P1/player_status", status, 1, true, first.callback());
  publisher->publish("P1/big", big, 1, true, second.callback());
  ASSERT_TRUE(first.wait() && second.wait());
  EXPECT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(second.ok) << second.error;

  auto got = collect("P1/#", 2, 0, 60000);
  ASSERT_EQ(got.size(), 2u);
  std::map<std::string, MqttMessage> byTopic;
  for (const auto& m : got) byTopic[m.topic] = m;
  EXPECT_EQ(byTopic["P1/player_status"].payload, status);
  EXPECT_TRUE(byTopic["P1/player_status"].retained);
  EXPECT_EQ(byTopic["P1/player_status"].qos, 1);
  EXPECT_EQ(byTopic["P1/big"].payload.size(), big.size());
  EXPECT_TRUE(byTopic["P1/big"].payload == big);
  EXPECT_TRUE(byTopic["P1/big"].retained);
}

TEST_F(BrokerTest, MosquittosOwnWssListenerCarriesRetainedMessages) {
  const int port = stack_->broker().env().wssPort;
  auto publisher = client("lq_linux_2222222222222222", stack_->caFile(), "localhost", port);
  Outcome connected, published;
  publisher->connect(connected.callback());
  ASSERT_TRUE(connected.wait() && connected.ok) << connected.error;
  publisher->publish("P3/player_status", R"({"status":"online"})", 1, true, published.callback());
  ASSERT_TRUE(published.wait() && published.ok) << published.error;

  auto got = collect("P3/player_status", 1, port);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, R"({"status":"online"})");
  EXPECT_TRUE(got[0].retained);
}

TEST_F(BrokerTest, ClientThatDoesNotTrustTheCaIsRefused) {
  for (int port : {stack_->bridge().port(), stack_->broker().env().wssPort}) {
    auto stranger = client("lq_linux_aaaaaaaaaaaaaaaa", stack_->otherCaFile(), "127.0.0.1", port);
    Outcome connected;
    stranger->connect(connected.callback());
    ASSERT_TRUE(connected.wait(15000));
    EXPECT_FALSE(connected.ok) << "port " << port;
    EXPECT_FALSE(stranger->isConnected());
  }
}

TEST_F(BrokerTest, RetainedMessagesSurviveARestart) {
  auto publisher = client("lq_linux_1111111111111111", stack_->caFile());
  Outcome connected, published;
  publisher->connect(connected.callback());
  ASSERT_TRUE(connected.wait() && connected.ok) << connected.error;
  publisher->publish("P2/player_status", R"({"status":"offline"})", 1, true, published.callback());
  ASSERT_TRUE(published.wait() && published.ok) << published.error;
  publisher.reset();

  const int port = stack_->broker().env().wssPort;
  stack_->broker().restart();
  EXPECT_EQ(stack_->broker().env().wssPort, port);

  auto got = collect("P2/player_status", 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, R"({"status":"offline"})");
  EXPECT_TRUE(got[0].retained);
}

}  // namespace
