// The data-saving log batcher in virtual time, and the transport's use of it against the broker.
#include <gtest/gtest.h>

#include "mqtt/mqtt_fixture.hpp"
#include "services/data_saving_log_batcher.hpp"
#include "services/mqtt_client_service.hpp"

using namespace std::chrono_literals;
using lv::DataSavingLogBatcher;
using lvtest::MqttTest;

namespace {

std::string logRecord(int n) {
  return R"({"action":"player_logs","log":"entry )" + std::to_string(n) + R"(","name":"Player ","type":"info"})";
}

class BatcherTest : public ::testing::Test {
 protected:
  std::vector<std::string> sentLogs() const {
    std::vector<std::string> out;
    for (auto& [topic, message] : sent) {
      EXPECT_EQ(topic, "code1");
      out.push_back(message);
    }
    return out;
  }
  bool offer(int n) { return batcher.offer("code1", logRecord(n)); }

  lvtest::VirtualTime time;  // before the batcher: its timer lives on this clock
  bool dataSaving = true;
  bool connected = true;
  std::vector<std::pair<std::string, std::string>> sent;
  DataSavingLogBatcher batcher{[this](const std::string& t, const std::string& m) { sent.emplace_back(t, m); },
                               [this] { return dataSaving; }, [this] { return connected; }};
};

}  // namespace

TEST_F(BatcherTest, TakesOnlyPlayerLogRecords) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"action":"player_logs","log":"x"})", true},
      {R"({"action":"content_synced","log":"player_logs"})", false},
      {"player_logs", false},
      {R"(["player_logs"])", false},
      {R"({"data":{"action":"player_logs"}})", false},
      {R"({"action":["player_logs"]})", false},
      {R"({"action":"player_logs")", false},
  };
  for (const auto& [text, isLog] : cases) {
    EXPECT_EQ(DataSavingLogBatcher::isPlayerLog(text), isLog) << text;
    EXPECT_EQ(batcher.offer("code1", text), isLog) << text;
  }
}

TEST_F(BatcherTest, OutsideDataSavingModeNothingIsHeld) {
  dataSaving = false;
  EXPECT_FALSE(offer(1));
  EXPECT_EQ(batcher.queuedCount(), 0u);
  EXPECT_FALSE(batcher.timerRunning());
  EXPECT_TRUE(sent.empty());  // the caller publishes it
}

TEST_F(BatcherTest, SendsAtMostOneBatchPerFifteenMinutes) {
  EXPECT_TRUE(offer(1));
  EXPECT_TRUE(batcher.timerRunning());
  time.advance(29s);
  EXPECT_TRUE(sent.empty());
  time.advance(1s);  // the first batch after a quiet period goes at the next tick
  EXPECT_EQ(sentLogs(), std::vector<std::string>{logRecord(1)});
  EXPECT_FALSE(batcher.timerRunning());

  time.advance(60s);
  EXPECT_TRUE(offer(2));
  time.advance(839s);  // 14 min 59 s after the batch; a tick falls on the 15 minutes
  EXPECT_EQ(sent.size(), 1u);
  time.advance(1s);
  EXPECT_EQ(sentLogs(), (std::vector<std::string>{logRecord(1), logRecord(2)}));

  time.advance(20min);  // 20 minutes after the last batch: the next one is due at once
  EXPECT_TRUE(offer(3));
  time.advance(30s);
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(BatcherTest, KeepsTheNewestThreeHundredWhileDisconnected) {
  connected = false;
  for (int n = 1; n <= 301; ++n) EXPECT_TRUE(offer(n));
  EXPECT_EQ(batcher.queuedCount(), 300u);
  time.advance(90s);  // ticks while disconnected send nothing and keep ticking
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(batcher.timerRunning());
  connected = true;
  time.advance(30s);
  auto logs = sentLogs();
  ASSERT_EQ(logs.size(), 300u);
  EXPECT_EQ(logs.front(), logRecord(2));
  EXPECT_EQ(logs.back(), logRecord(301));
  EXPECT_FALSE(batcher.timerRunning());
}

TEST_F(BatcherTest, LeavingDataSavingModeReleasesTheBacklog) {
  EXPECT_TRUE(offer(1));
  time.advance(30s);  // a batch just went out
  EXPECT_TRUE(offer(2));
  EXPECT_TRUE(offer(3));
  dataSaving = false;
  // The next log message pushes the backlog out first, then goes out itself through the caller.
  EXPECT_FALSE(offer(4));
  EXPECT_EQ(sentLogs(), (std::vector<std::string>{logRecord(1), logRecord(2), logRecord(3)}));
  EXPECT_FALSE(batcher.timerRunning());

  dataSaving = true;
  EXPECT_TRUE(offer(5));
  dataSaving = false;
  time.advance(30s);  // or the next tick, whichever comes first, however recent the last batch
  EXPECT_EQ(sent.size(), 4u);
}

TEST_F(BatcherTest, ClockSetBackDoesNotStallTheQueue) {
  EXPECT_TRUE(offer(1));
  time.advance(30s);
  time.clock().setWall(time.clock().now() - 2h);
  EXPECT_TRUE(offer(2));
  time.advance(30s);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(MqttTest, PlayerLogsWaitForTheBatchInDataSavingModeAndGoOutUnretained) {
  lvtest::Watcher cms(broker());
  cms.connect();
  cms.subscribe(code_ + "/#");
  lvtest::VirtualTime time;
  lv::MqttClientService mqtt;
  std::optional<bool> saving = true;
  mqtt.onDataSavingMode = [&] { return saving; };
  auto connected = mqtt.connect(code_);
  ASSERT_TRUE(lvtest::waitFor(connected));
  ASSERT_EQ(lvtest::failureOf(connected), "");

  const std::string heldTopic = code_ + "/held", directTopic = code_ + "/direct";
  mqtt.publish(heldTopic, logRecord(1));
  mqtt.publish(heldTopic, R"({"action":"now_playing"})", lv::MqttQos::atMostOnce, false);  // not a log: at once
  ASSERT_TRUE(cms.waitForCount(heldTopic, 1));
  cms.sync(heldTopic);
  ASSERT_EQ(cms.on(heldTopic).size(), 1u);

  time.advance(30s);
  ASSERT_TRUE(cms.waitForCount(heldTopic, 2));
  EXPECT_EQ(cms.on(heldTopic)[1].payload, logRecord(1));
  EXPECT_EQ(cms.on(heldTopic)[1].qos, lv::MqttQos::atMostOnce);

  // Without data-saving mode (or with no answer from the settings), a log goes out at once,
  // retained as publish's defaults say.
  saving = std::nullopt;
  mqtt.publish(directTopic, logRecord(2));
  ASSERT_TRUE(cms.waitForCount(directTopic, 1));

  lvtest::Watcher late(broker());
  late.connect();
  late.subscribe(code_ + "/#");
  late.sync(code_ + "/sync");
  EXPECT_TRUE(late.on(heldTopic).empty()) << "the batched log was retained";
  ASSERT_EQ(late.on(directTopic).size(), 1u);
  EXPECT_EQ(late.on(directTopic)[0].payload, logRecord(2));
}
