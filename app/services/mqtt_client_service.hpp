// The player's MQTT 5 session with the CMS broker over secure WebSocket: a stable client
// identifier, a last will and a retained online status on "<code>/player_status", the publish
// variants every other part uses, subscriptions on request, and the split of incoming messages
// between the kiosk runtime, the remote-view bridge and the command path. It knows nothing of
// pairing or commands: the player model decides when to connect and what to subscribe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_scan.hpp"
#include "core/ordered_text_work.hpp"
#include "core/shared_text.hpp"
#include "core/task.hpp"
#include "platform/main_dispatcher.hpp"
#include "platform/mqtt_connection.hpp"
#include "services/data_saving_log_batcher.hpp"
#include "utils/reconnect_backoff.hpp"

namespace lv {

inline constexpr const char* kMqttClientIdKey = "mqtt_client_id_v1";
inline constexpr const char* kMqttClientIdPrefix = "lq_linux_";
// Prefix of the identifier a client object starts with and of the fallback when the
// preferences store fails; followed by the milliseconds since the epoch.
inline constexpr const char* kMqttProvisionalClientIdPrefix = "lq_linux_tmp_";

// Why connect() failed, besides errors of the client library (MqttClientError), which pass on
// unchanged.
class MqttConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class MqttConnectTimeout : public MqttConnectError {
 public:
  using MqttConnectError::MqttConnectError;
};

// The stable client identifier: "lq_linux_" + 16 hex digits, kept in the preferences.
Future<std::string> stableClientId();
// 16 lower-case hexadecimal digits from 8 secure random bytes.
std::string randomHexId();
// {"status": "online", "session", "ts"} and {"status": "offline", "session", "connected_at"}.
ordered_json onlineStatusPayload(const std::string& session, WallTime at);
ordered_json offlineWillPayload(const std::string& session, WallTime connectedAt);
// A player code names the root of the player's topics: it must not contain "+", "#", "/" or NUL.
bool isUsablePlayerCode(const std::string& code);

class MqttClientService {
 public:
  // Remote-control actions of the old remote view; dropped on the command path.
  static const std::vector<std::string>& legacyRemoteActions();
  static constexpr Millis kConnectTimeout{20000};
  static constexpr Millis kReconnectPause{500};
  static constexpr Millis kStatePollInterval{100};
  static constexpr int kStatePolls = 100;

  // Builds a disconnected client; nothing is sent.
  MqttClientService();
  ~MqttClientService();
  MqttClientService(const MqttClientService&) = delete;
  MqttClientService& operator=(const MqttClientService&) = delete;
  // Connection attempts still waiting when the service goes end without running on.
  std::weak_ptr<const void> coroutineLifetime() const { return lifeToken_; }

  // Hooks assigned by their owners; each call is skipped while unset.
  // Command path, not awaited; the text is shared with lastMessage, never copied.
  std::function<void(SharedText payload)> onMessage;
  std::function<void(const std::string& topic, const std::string& payload, bool retained)> onRemoteCommand;
  std::function<void(SharedText payload)> onKioskMessage;
  std::function<void()> onBackOnline;                     // after every accepted connection
  std::function<std::optional<bool>()> onDataSavingMode;  // read only by the log batcher

  // The last payload handed to onMessage.
  SharedTextNotifier lastMessage;

  // Connects (or reconnects) the session for code; an empty code connects without last will
  // and online status and keeps the previous player code. Fails with the attempt's error.
  Future<void> connect(const std::string& code);
  // Discards the client object and builds a fresh, disconnected one. Never fails.
  Future<void> resetClient();
  void subscribe(const std::string& topic, bool reliable = false);
  // "player_logs" messages pass the data-saving batcher first. True when the batcher took the
  // message or the connected client accepted it.
  bool publish(const std::string& topic, const std::string& payload, MqttQos qos = MqttQos::atMostOnce,
               bool retain = true);
  void publishUnbatched(const std::string& topic, const std::string& payload);  // QoS 0, not retained
  // QoS 1, not retained; true when the connected client took it.
  bool publishSyncAck(const std::string& topic, const std::string& payload);
  void publishMessage(const std::string& topic, const std::vector<std::uint8_t>& bytes);  // QoS 1, not retained
  bool isConnected() const;
  // True while a connect() call, or one queued behind another, has not finished.
  bool connectUnderway() const { return connectsUnderway_ > 0; }
  void republishOnlineStatus();
  // When the process is about to end: sends what the log batcher holds, publishes the offline
  // status that the session's last will carries, and ends the session with a normal
  // disconnect (the broker then drops the will). Completes once the client has disconnected;
  // at once when no session is open. Callers bound the wait.
  Future<void> goOffline();

  // The wait before the next try while the session is down: the automatic reconnection of
  // every client object this service builds, and whoever retries after a failed connect(),
  // draw from the same backoff, so a rebuilt client goes on from the step the session reached.
  Millis nextReconnectWait() { return backoff_->nextWait(); }

  const std::optional<std::string>& playerCode() const { return playerCode_; }
  const std::string& sessionId() const { return sessionId_; }

 private:
  struct InFlight {
    std::uint64_t id;
    std::string code;
    std::optional<Future<void>> future;
  };

  void _initializeClient();
  Task<void> _runConnectAttempt(std::string code, std::uint64_t id);
  Task<void> _connectAfter(Future<void> previous, std::string code);
  Task<void> _connectInternal(std::string code);
  void _listen(const std::shared_ptr<MqttConnection>& client);
  void _stopListening();
  void _publishOnlineStatus(const std::string& code);
  void _announceOnlineAfterCallers(const std::shared_ptr<MqttConnection>& client, const std::string& code);
  void _flushOnlineAnnouncement();
  bool _publishNow(const std::string& topic, const std::string& payload, MqttQos qos, bool retain);
  DataSavingLogBatcher& _logBatcher();
  void _handleReceivedMessage(MqttReceived message);
  void _handOverCommand(SharedText payload, const JsonScan& facts, const std::string& decodeError);
  void _onConnected();
  void _onDisconnected(const std::string& cause);
  void _onSubscribed(const std::string& topic);
  void _onAutoReconnect();
  void _onAutoReconnected();
  void _notifyBackOnline();
  Task<void> _goOffline();

  std::shared_ptr<ReconnectBackoff> backoff_ = std::make_shared<ReconnectBackoff>();
  std::shared_ptr<MqttConnection> client_;
  std::optional<InFlight> connectInFlight_;
  std::uint64_t attempts_ = 0;
  int connectsUnderway_ = 0;
  MqttConnection* updatesSubscription_ = nullptr;  // the client whose messages are handled
  std::optional<std::string> playerCode_;
  std::string sessionId_;
  std::optional<MqttWill> will_;  // of the current session
  std::unique_ptr<DataSavingLogBatcher> logBatcher_;
  // Command-path messages are checked in arrival order, a large one off the main loop.
  OrderedTextWork commandChecks_;
  struct PendingAnnouncement {
    std::weak_ptr<MqttConnection> client;
    std::string code;
  };
  std::optional<PendingAnnouncement> pendingAnnouncement_;
  std::shared_ptr<bool> lifeToken_ = std::make_shared<bool>(true);
  MainDispatcher announcer_;  // declared last: closures still queued die before the fields above
};

}  // namespace lv
