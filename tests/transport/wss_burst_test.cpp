// Messages that reach the player together: the CMS publishes a burst on the player's topic and
// every message must reach the player's message hook at once, with no later traffic on the
// socket to push the rest through (the keep-alive is 30 s away). Against the real broker and
// the simulator's WebSocket bridge, as the player uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cms_sim/glib_loop.hpp"
#include "platform/mqtt_connection.hpp"
#include "support/cms_fixture.hpp"

namespace {

struct Burst {
  const char* name;
  int count;
  int qos;
  size_t size;  // payload bytes of each message
};

class WssBurstTest : public lvtest::CmsFixture, public ::testing::WithParamInterface<Burst> {};

TEST_P(WssBurstTest, EveryMessageOfABurstReachesThePlayerWithoutFurtherTraffic) {
  const Burst burst = GetParam();
  lv::MqttConnection player(stack().mqttUrl(), "lq_linux_burst000000000");
  std::vector<lv::MqttReceived> got;
  bool granted = false;
  player.onMessage = [&](const lv::MqttReceived& m) { got.push_back(m); };
  player.onSubscribed = [&](const std::string&) { granted = true; };
  lv::MqttConnectSettings settings;
  settings.clientId = player.clientId();
  auto accepted = player.connect(settings);
  ASSERT_TRUE(env().waitUntil([&] { return accepted.isDone(); }, lvtest::kEventBoundMs));
  ASSERT_EQ(player.state(), lv::MqttConnectionState::connected);
  ASSERT_TRUE(player.subscribe("BURST", lv::MqttQos::atLeastOnce));
  ASSERT_TRUE(env().waitUntil([&] { return granted; }, lvtest::kEventBoundMs));

  std::vector<std::string> sent;
  for (int i = 0; i < burst.count; ++i) {
    std::string payload = "message " + std::to_string(i) + " ";
    payload.resize(burst.size, static_cast<char>('a' + i % 26));
    sent.push_back(payload);
    mqtt().publish("BURST", payload, burst.qos, false);
  }
  env().waitUntil([&] { return got.size() >= sent.size(); }, lvtest::kEventBoundMs);
  ASSERT_EQ(got.size(), sent.size()) << "only " << got.size() << " of " << sent.size() << " arrived";
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i].payload, sent[i]) << "message " << i;
}

INSTANTIATE_TEST_SUITE_P(Bursts, WssBurstTest,
                         ::testing::Values(Burst{"FiveSmallQos1", 5, 1, 40}, Burst{"FiveSmallQos0", 5, 0, 40},
                                           Burst{"TwentyMediumQos1", 20, 1, 3000},
                                           Burst{"ThreeLargeQos1", 3, 1, 200000},
                                           // More than the client library queues by default.
                                           Burst{"TenThousandSmallQos0", 10000, 0, 40},
                                           Burst{"AThousandSmallQos1", 1000, 1, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
