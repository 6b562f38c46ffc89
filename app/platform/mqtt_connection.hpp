// Thin adapter over the Eclipse Paho MQTT C client (MQTTAsync, MQTT 5). The library runs its own
// threads; every callback copies its data and is handed to the GLib main loop, so the hooks
// below always run on the application's one thread. Nothing else in the application includes
// the library's headers.
//
// The library's keep-alive counts only whole packets and ignores the keep-alive a broker
// announces, so the connection also watches the bytes that cross its socket (MqttLiveness): a
// silent broker is asked, given up after the no-response limit, and hears from us within its
// own keep-alive; a large message still arriving is no silence. The library's own check stays
// and cannot be told otherwise: 1.5 keep-alives (asked for in CONNECT) after a ping that the
// message holds up, it ends the connection, so a single message that takes longer than about
// 2.5 of them to arrive (75 s at 30 s; some 2.8 MiB at 40 KiB/s) is still lost.
//
// TLS (wss://, ssl://) always verifies the server: the certificate chain against the
// authorities of LUMENVIA_CA_FILE when that is set (else the system's), and the host name.
//
// The library (1.3) keeps a single WebSocket receive buffer for the whole process: two
// WebSocket connections open at the same time garble each other's large messages. The player
// holds one; a second client in the same process (tests, tools) must use tcp://.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/task.hpp"
#include "utils/reconnect_backoff.hpp"

namespace lv {

enum class MqttQos { atMostOnce = 0, atLeastOnce = 1, exactlyOnce = 2 };

enum class MqttConnectionState { disconnected, connecting, connected, disconnecting, faulted };
const char* mqttConnectionStateName(MqttConnectionState state);

struct MqttReceived {
  std::string topic;
  std::string payload;
  MqttQos qos = MqttQos::atMostOnce;
  bool retained = false;
};

struct MqttWill {
  std::string topic;
  std::string payload;
  MqttQos qos = MqttQos::atLeastOnce;
  bool retain = true;
};

struct MqttConnectSettings {
  std::string clientId;
  std::chrono::seconds keepAlive{30};  // asked for in CONNECT; the broker may set another
  // How long the broker may stay silent, although asked, before the connection is given up.
  std::chrono::seconds noResponseLimit{15};
  bool cleanStart = true;
  std::optional<MqttWill> will;
};

// A failure reported by the client library (refused connection, TLS failure, ...).
class MqttClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MqttConnection {
 public:
  // uri: "wss://host:port/path" (ws://, ssl:// and tcp:// work too). Nothing is sent before
  // connect(); clientId is replaced by the one each connect() names.
  MqttConnection(std::string uri, std::string clientId);
  ~MqttConnection();
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // Hooks, each run on the main loop when set.
  std::function<void()> onConnected;                          // every accepted connection
  std::function<void(const std::string& cause)> onDisconnected;  // an open connection was lost
  std::function<void()> onAutoReconnect;                      // automatic reconnection begins
  std::function<void()> onAutoReconnected;                    // ... succeeded; topics re-subscribed
  std::function<void(const std::string& topic)> onSubscribed;  // the broker granted a subscription
  std::function<void(MqttReceived)> onMessage;  // the message is the hook's to keep

  MqttConnectionState state() const { return state_; }
  const std::string& uri() const { return uri_; }
  const std::string& clientId() const { return clientId_; }
  // The keep-alive in force: the broker's when its CONNACK named one, else the one asked for.
  std::chrono::seconds keepAlive() const { return serverKeepAlive_.value_or(requestedKeepAlive_); }
  // Automatic reconnection after a lost connection (on by default): each try waits as the
  // backoff says, with the same CONNECT as the lost connection, and subscribes its topics again.
  bool autoReconnect() const { return autoReconnect_; }
  void setAutoReconnect(bool on);
  // The backoff the tries wait by; shared with whoever else tries while the session is down.
  void useBackoff(std::shared_ptr<ReconnectBackoff> backoff) { backoff_ = std::move(backoff); }

  // Starts a new clean session (abandoning any current one). The future completes once the
  // broker accepted the connection and fails with MqttClientError when the library gives up.
  // It has no time limit of its own beyond the library's.
  Future<void> connect(const MqttConnectSettings& settings);
  // Ends the connection with a normal DISCONNECT, or abandons an attempt under way (an
  // automatic reconnection too). false when there was nothing to end or the library refused.
  bool disconnect();
  // Subscribes now and again after every automatic reconnection. false when refused at once
  // (not connected, bad filter).
  bool subscribe(const std::string& topicFilter, MqttQos qos);
  // Hands the message to the library (it copies the payload). The reason when it was not taken.
  std::optional<std::string> publish(const std::string& topic, std::string_view payload, MqttQos qos, bool retain);

 private:
  struct Bridge;
  struct Watch;
  // reuse: keep a handle with no CONNECT under way for the next one.
  void openHandle(bool reuse);
  void closeHandle();
  // Opens a handle and starts the CONNECT of settings_; the library's refusal when it refused.
  std::optional<std::string> startAttempt();
  void scheduleReconnect();
  void reconnectNow();
  void failPendingConnect(const std::string& why);
  void handleConnectSucceeded(std::optional<int> serverKeepAlive);
  void handleConnectFailed(const std::string& why);
  void handleConnected(bool automatic);
  void handleConnectionLost(const std::string& cause);
  void handleDisconnectDone();
  void handleSubscribeResult(int token, int reasonCode);
  void resubscribe();
  void startWatch();
  void stopWatch();
  void checkLiveness();

  std::string uri_;
  std::string clientId_;
  std::unique_ptr<Bridge> bridge_;
  MqttConnectionState state_ = MqttConnectionState::disconnected;
  bool autoReconnect_ = true;
  MqttConnectSettings settings_;  // of the last connect(), for the automatic tries
  std::shared_ptr<ReconnectBackoff> backoff_ = std::make_shared<ReconnectBackoff>();
  TimerPtr reconnectTimer_;
  bool reconnecting_ = false;     // the tries of automatic reconnection run
  bool reconnectAccepted_ = false;  // a try succeeded: its "connected" is an automatic one
  std::optional<Completer<void>> pendingConnect_;
  std::vector<std::pair<std::string, MqttQos>> subscriptions_;
  std::map<int, std::string> pendingSubscribes_;  // library token -> topic filter
  std::string lastTlsError_;
  std::chrono::seconds requestedKeepAlive_{30};
  std::optional<std::chrono::seconds> serverKeepAlive_;
  std::chrono::seconds noResponseLimit_{15};
  std::unique_ptr<Watch> watch_;  // while connected
};

}  // namespace lv
