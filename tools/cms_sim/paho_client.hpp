// A small MQTT 5 client over secure WebSocket (Paho MQTTAsync). Paho calls back on its own
// threads; every callback copies its data and is posted to the GLib main loop, so the public
// handlers below always run on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lvsim {

struct MqttMessage {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retained = false;
  int64_t receivedAtMs = 0;  // wall clock
  // The payload as JSON (discarded when it is not JSON).
  nlohmann::json json() const;
  // The payload's "action" text, or empty.
  std::string action() const;
};

struct MqttWill {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retained = true;
};

struct PahoOptions {
  std::string url;       // "wss://127.0.0.1:PORT/mqtt"
  std::string caFile;    // PEM file of the trusted authorities; empty: the system's
  std::string clientId;  // empty: a random one
  bool verifyHostName = true;
  int keepAliveSec = 30;
  int connectTimeoutSec = 5;
  bool autoReconnect = false;
  std::optional<MqttWill> will;
};

class PahoClient {
 public:
  using Done = std::function<void(bool ok, const std::string& error)>;

  explicit PahoClient(PahoOptions options);
  ~PahoClient();
  PahoClient(const PahoClient&) = delete;
  PahoClient& operator=(const PahoClient&) = delete;

  void connect(Done done = {});
  // noLocal: the broker does not send this client its own publications back.
  void subscribe(const std::string& filter, int qos, Done done = {}, bool noLocal = false);
  void publish(const std::string& topic, const std::string& payload, int qos, bool retained,
               Done done = {});
  // reasonCode 0x04 ("disconnect with will message"): the broker publishes the will.
  void disconnect(Done done = {}, int reasonCode = 0);
  bool isConnected() const;
  const std::string& clientId() const { return options_.clientId; }

  std::function<void(const MqttMessage&)> onMessage;
  std::function<void(const std::string& cause)> onConnectionLost;
  // After an automatic reconnection (not after the first connect).
  std::function<void()> onReconnected;

 private:
  struct Op;
  void* newOp(Done done);
  static void opSucceeded(void* context, void* response);
  static void opFailed(void* context, void* response);

  PahoOptions options_;
  void* handle_ = nullptr;  // MQTTAsync
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  bool everConnected_ = false;
};

}  // namespace lvsim
