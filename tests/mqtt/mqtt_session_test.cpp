// The player's MQTT session against the real broker: connect with last will and online status,
// the six subscriptions and where each kind of message goes, the publish variants' QoS and
// retain flags, and messages of several MiB both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_text_work.hpp"
#include "mqtt/mqtt_fixture.hpp"
#include "services/mqtt_client_service.hpp"

using lv::MqttClientService;
using lv::MqttQos;
using lvtest::MqttTest;
using lvtest::Consumers;
using lvtest::Watcher;
using lvtest::waitFor;


TEST_F(MqttTest, ConnectPublishesOnlineStatusAndRoutesEachKindOfMessage) {
  Watcher cms(broker());
  cms.connect();
  cms.subscribe(code_ + "/#");
  // A command envelope left retained for the remote view before the player subscribes.
  const std::string staleRemote = R"({"type":"input","seq":1})";
  cms.publish(code_ + "/remote/v2/command", staleRemote, MqttQos::atLeastOnce, true);

  MqttClientService mqtt;
  Consumers got(mqtt);
  auto connected = mqtt.connect(code_);
  ASSERT_TRUE(waitFor(connected));
  ASSERT_EQ(lvtest::failureOf(connected), "");
  EXPECT_TRUE(mqtt.isConnected());
  EXPECT_EQ(mqtt.playerCode(), code_);

  // Online status: QoS 1, retained, same session as the last will of this connect.
  ASSERT_TRUE(cms.waitForCount(code_ + "/player_status", 1));
  auto status = cms.on(code_ + "/player_status").front();
  EXPECT_EQ(status.qos, MqttQos::atLeastOnce);
  auto record = lv::ordered_json::parse(status.payload);
  EXPECT_EQ(record.dump().substr(0, 30), R"({"status":"online","session":")");
  EXPECT_EQ(record["session"], mqtt.sessionId());
  EXPECT_TRUE(record["ts"].is_number_integer());
  Watcher late(broker());
  late.connect();
  late.subscribe(code_ + "/player_status");
  ASSERT_TRUE(late.waitForCount(code_ + "/player_status", 1));
  EXPECT_TRUE(late.on(code_ + "/player_status").front().retained);

  lvtest::subscribeSessionTopics(mqtt, code_);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !got.remote.empty(); })) << "retained remote command not received";
  EXPECT_EQ(got.remote.front(), std::make_tuple(code_ + "/remote/v2/command", staleRemote, true));

  const std::string campaign = R"({"action":"publish_campaign","data":{"campaigns":[]},"sync_id":"s1"})";
  const std::string notJson = "this is not json";
  const std::string plugins = R"({"action":"publish_player_plugins","data":[]})";
  const std::string attrs = R"({"action":"update_player_attributes","data":{}})";
  const std::string click = R"({"action":"click","x":1,"y":2})";
  const std::string legacyView = R"({"action":"start_remote_view"})";
  const std::string otherOnRemote = R"({"action":"hello_old_view"})";
  const std::string liveRemote = R"({"type":"input","seq":2})";
  const std::string last = R"({"action":"last_one"})";
  // Long texts are checked off the main loop and keep their place among the short ones.
  std::string rows = "{}";
  while (rows.size() < 4 * lv::OrderedTextWork::kOffLoopBytes) rows += ",{}";
  const std::string longCommand = R"({"action":"survey_results","rows":[)" + rows + "]}";
  const std::string longClick = R"({"rows":[)" + rows + R"(],"action":"click"})";
  const std::string longNotJson = "[" + rows;
  cms.publish(code_, campaign);
  cms.publish(code_, longCommand);
  cms.publish(code_, click);                       // dropped on the command path
  cms.publish(code_, notJson);                     // still handed over
  cms.publish(code_, longClick);                   // dropped
  cms.publish(code_, longNotJson);                 // handed over
  cms.publish(code_ + "/kiosk", click);            // the kiosk consumer takes every action
  cms.publish(code_ + "/plugins", plugins);
  cms.publish(code_ + "/attrs", attrs);
  cms.publish(code_ + "/remote", legacyView);      // dropped
  cms.publish(code_ + "/remote", otherOnRemote);
  cms.publish(code_ + "/remote/v2/command", liveRemote);
  cms.publish(code_ + "/attrs", R"({"action":"scroll"})");  // dropped
  cms.publish(code_, last);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return got.sawCommand(last); }));

  // Named, so that a failure shows the order rather than the long texts.
  const std::vector<std::pair<std::string, std::string>> names = {
      {campaign, "campaign"}, {longCommand, "longCommand"}, {notJson, "notJson"}, {longNotJson, "longNotJson"},
      {plugins, "plugins"},   {attrs, "attrs"},             {otherOnRemote, "otherOnRemote"}, {last, "last"}};
  std::vector<std::string> order;
  for (const std::string& command : got.commands) {
    auto named = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == command; });
    order.push_back(named == names.end() ? "unexpected: " + command.substr(0, 80) : named->second);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"campaign", "longCommand", "notJson", "longNotJson", "plugins", "attrs",
                                             "otherOnRemote", "last"}));
  EXPECT_EQ(got.kiosk, std::vector<std::string>{click});
  ASSERT_EQ(got.remote.size(), 2u);
  EXPECT_EQ(got.remote[1], std::make_tuple(code_ + "/remote/v2/command", liveRemote, false));
  EXPECT_EQ(mqtt.lastMessage.value(), last);
  EXPECT_EQ(got.backOnline, 1);
}

TEST_F(MqttTest, PublishVariantsCarryTheirQosAndRetainFlags) {
  MqttClientService mqtt;
  const std::string base = code_ + "/variants/";
  // Before any connection every variant drops its message; nothing is kept for later.
  mqtt.publish(base + "early", "dropped");
  mqtt.publishSyncAck(base + "early", "dropped");
  mqtt.publishMessage(base + "early", {'x'});

  Watcher live(broker());
  live.connect();
  live.subscribe(base + "#");
  auto connected = mqtt.connect(code_);
  ASSERT_TRUE(waitFor(connected));
  ASSERT_EQ(lvtest::failureOf(connected), "");

  mqtt.publish(base + "publish", "defaults");
  mqtt.publish(base + "publish_no_retain", "no retain", MqttQos::atMostOnce, false);
  mqtt.publishSyncAck(base + "sync_ack", R"({"action":"content_synced","status":"ok"})");
  mqtt.publishUnbatched(base + "unbatched", "unbatched");
  mqtt.publishMessage(base + "message", std::vector<std::uint8_t>{0x00, 0xff, 'b'});
  mqtt.publish("   ", "blank topic");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return live.received.size() >= 5; }));

  struct Expect {
    const char* leaf;
    MqttQos qos;
    bool retained;
  };
  const Expect table[] = {
      {"publish", MqttQos::atMostOnce, true},      {"publish_no_retain", MqttQos::atMostOnce, false},
      {"sync_ack", MqttQos::atLeastOnce, false},   {"unbatched", MqttQos::atMostOnce, false},
      {"message", MqttQos::atLeastOnce, false},
  };
  Watcher late(broker());
  late.connect();
  late.subscribe(base + "#");
  late.sync(base + "sync");
  for (const auto& e : table) {
    SCOPED_TRACE(e.leaf);
    auto seen = live.on(base + e.leaf);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].qos, e.qos);
    EXPECT_EQ(late.on(base + e.leaf).size(), e.retained ? 1u : 0u);
  }
  EXPECT_EQ(live.on(base + "message")[0].payload, std::string("\0\xff" "b", 3));
  EXPECT_TRUE(live.on(base + "early").empty());
  EXPECT_TRUE(late.on(base + "early").empty());
}

TEST_F(MqttTest, MessagesOfSeveralMiBPassBothWays) {
  const std::string big = R"({"action":"publish_campaign","data":")" + std::string(6 * 1024 * 1024, 'a') + "\"}";
  MqttClientService mqtt;
  Consumers got(mqtt);
  ASSERT_TRUE(waitFor(mqtt.connect(code_)));
  ASSERT_TRUE(mqtt.isConnected());
  lvtest::subscribeAndSettle(mqtt, code_);

  Watcher cms(broker());
  cms.connect();
  cms.subscribe(code_ + "/out");
  cms.publish(code_, big);
  const int limitMs = 60000;
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !got.commands.empty(); }, limitMs));
  EXPECT_EQ(got.commands.front().size(), big.size());
  EXPECT_TRUE(got.commands.front() == big);

  mqtt.publishMessage(code_ + "/out", std::vector<std::uint8_t>(big.begin(), big.end()));
  ASSERT_TRUE(cms.waitForCount(code_ + "/out", 1, limitMs));
  EXPECT_TRUE(cms.on(code_ + "/out").front().payload == big);
  EXPECT_TRUE(mqtt.isConnected());
}
