// Shared pieces of the MQTT tests: one broker per test program, a temporary HOME per test with
// the broker URL and its certificate authority in the environment, and a second client
// ("watcher") that reads back what the player publishes and publishes what the CMS would.
// Watchers use the broker's plain TCP listener: the client library keeps one receive buffer for
// all its WebSocket connections in a process, so a second WebSocket client in the test program
// would garble the player's large messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/task.hpp"
#include "mqtt/local_broker.hpp"
#include "platform/mqtt_connection.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

class Watcher {
 public:
  explicit Watcher(const LocalBroker& broker, const std::string& clientId = {});
  // Connects and waits (test failure when it does not succeed in time).
  void connect();
  // Subscribes and waits for the broker's grant.
  void subscribe(const std::string& filter, lv::MqttQos qos = lv::MqttQos::exactlyOnce);
  void publish(const std::string& topic, const std::string& payload, lv::MqttQos qos = lv::MqttQos::atLeastOnce,
               bool retain = false);
  // Publishes a marker on topic (to which the watcher is subscribed) and waits until it comes
  // back: everything the broker sent before it has then arrived.
  void sync(const std::string& topic);
  std::vector<lv::MqttReceived> on(const std::string& topic) const;
  bool waitForCount(const std::string& topic, size_t count, int limitMs = lvtest::kEventBoundMs);

  std::vector<lv::MqttReceived> received;
  lv::MqttConnection connection;
};

class MqttTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static LocalBroker& broker() { return *broker_; }
  // Points the player at url (the broker, or a proxy in front of it).
  static void useBrokerUrl(const std::string& url);
  static std::string urlForPort(int port) { return "wss://127.0.0.1:" + std::to_string(port) + "/mqtt"; }

  TempHome home_;
  std::string code_;

 private:
  static LocalBroker* broker_;
  static BrokerWaker* waker_;
};

// The player model's subscriptions after pairing, in its order.
void subscribeSessionTopics(lv::MqttClientService& mqtt, const std::string& code);
// Subscribes the session topics and waits until the player's own echo on "<code>" comes back,
// so every subscription is in place.
void subscribeAndSettle(lv::MqttClientService& mqtt, const std::string& code);

// Records what the service hands to each consumer hook.
struct Consumers {
  std::vector<std::string> commands, kiosk;
  std::vector<std::tuple<std::string, std::string, bool>> remote;
  int backOnline = 0;
  explicit Consumers(lv::MqttClientService& mqtt);
  bool sawCommand(const std::string& payload) const;
};

// Runs the loop until the future completes; false on time-out.
bool waitFor(const lv::Future<void>& f, int limitMs = lvtest::kEventBoundMs);
// The failure text of a completed future ("" when it succeeded).
std::string failureOf(const lv::Future<void>& f);

}  // namespace lvtest
