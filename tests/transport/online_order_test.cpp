// The order in which a connecting player's packets reach the broker. The CMS answers a
// player's "online" status at once (content, settings); the broker routes that answer only to
// subscriptions it already holds, and it handles a connection's packets in order. So every
// SUBSCRIBE that the connect's callers make must reach the broker before the online status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/task.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "transport/recording_relay.hpp"

namespace {

const std::vector<std::string> kTopics = {"ORD1", "ORD1/remote", "ORD1/remote/v2/command",
                                          "ORD1/kiosk", "ORD1/plugins", "ORD1/attrs"};

// What the player model does with a connection: connect, then subscribe the player's topics.
lv::Task<void> connectAndSubscribe(lv::MqttClientService& service, std::string code, bool* done) {
  co_await service.connect(code);
  for (const auto& topic : kTopics) service.subscribe(topic, topic != "ORD1/remote");
  *done = true;
}

class OnlineOrderTest : public lvtest::CmsFixture {};

TEST_F(OnlineOrderTest, TheCallersSubscriptionsReachTheBrokerBeforeTheOnlineStatus) {
  lvtest::TempHome home;
  lvtest::RecordingRelay relay(stack().broker().env().tcpPort);
  std::string url = "tcp://127.0.0.1:" + std::to_string(relay.port());
  setenv("LUMENVIA_MQTT_URL", url.c_str(), 1);
  lv::MqttClientService service;

  bool subscribed = false;
  lv::spawn(connectAndSubscribe(service, "ORD1", &subscribed), "connectAndSubscribe");
  auto statusIndex = [&]() -> int {
    auto sent = relay.sent();
    for (size_t i = 0; i < sent.size(); ++i)
      if (sent[i].type == 3 && sent[i].topic == "ORD1/player_status") return static_cast<int>(i);
    return -1;
  };
  ASSERT_TRUE(env().waitUntil([&] { return subscribed && statusIndex() >= 0; }, 20000));

  auto sent = relay.sent();
  std::vector<std::string> subscribedBefore;
  for (int i = 0; i < statusIndex(); ++i)
    if (sent[i].type == 8) subscribedBefore.push_back(sent[i].topic);
  EXPECT_EQ(subscribedBefore, kTopics);
  // And the status is the fresh online record of this session.
  ASSERT_TRUE(env().waitUntil([&] { return mqtt().isOnline("ORD1"); }, lvtest::kEventBoundMs));
  EXPECT_EQ(mqtt().playerStatus("ORD1")->value("session", ""), service.sessionId());
}

}  // namespace
