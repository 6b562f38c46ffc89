#include "services/mqtt_client_service.hpp"

#include <algorithm>
#include <iostream>

#include "core/crypto.hpp"
#include "core/json_scan.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {

void mqttLog(const std::string& text) { std::cout << "MQTT_LOGS:: " << text << std::endl; }

bool isBlank(const std::string& s) { return trim(s).empty(); }

std::string provisionalClientId() { return kMqttProvisionalClientIdPrefix + std::to_string(nowMillis()); }

// A code shown in a log line, with control characters and NUL escaped.
std::string quotedForLog(const std::string& text) {
  return encodeJson(json(text));
}

Future<void> failedFuture(std::exception_ptr e) {
  Completer<void> c;
  c.fail(std::move(e));
  return c.future();
}

// True when f finishes before the limit of Clock::instance() runs out.
Task<bool> finishesWithin(Future<void> f, Millis limit) {
  if (f.isDone()) co_return true;
  Completer<bool> outcome;
  TimerPtr timer = Clock::instance().oneShot(limit, [outcome]() mutable { outcome.complete(false); });
  f.onDone([outcome]() mutable { outcome.complete(true); });
  bool inTime = co_await outcome.future();
  co_return inTime;
}

std::string jsonErrorText(std::string_view payload) {
  try {
    json unused = decodeJson(payload);
    return "unknown error";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A client that is being let go reports nothing more to this service.
void unhook(MqttConnection& client) {
  client.onMessage = nullptr;
  client.onConnected = nullptr;
  client.onDisconnected = nullptr;
  client.onSubscribed = nullptr;
  client.onAutoReconnect = nullptr;
  client.onAutoReconnected = nullptr;
}

bool isLegacyRemoteAction(const std::optional<std::string>& action) {
  if (!action) return false;
  const auto& list = MqttClientService::legacyRemoteActions();
  return std::find(list.begin(), list.end(), *action) != list.end();
}

}  // namespace

// ---------------------------------------------------------------- free functions

std::string randomHexId() { return randomHex(8); }

Future<std::string> stableClientId() {
  try {
    auto& prefs = Preferences::instance();
    auto stored = prefs.getString(kMqttClientIdKey);
    if (stored && !stored->empty()) return readyFuture(*stored);
    std::string id = kMqttClientIdPrefix + randomHexId();
    prefs.setString(kMqttClientIdKey, id);
    return readyFuture(id);
  } catch (const std::exception& e) {
    mqttLog(std::string("Client ID store unavailable, using a temporary ID: ") + e.what());
    return readyFuture(provisionalClientId());
  }
}

ordered_json onlineStatusPayload(const std::string& session, WallTime at) {
  ordered_json record;
  record["status"] = "online";
  record["session"] = session;
  record["ts"] = toMicros(at) / 1000;
  return record;
}

ordered_json offlineWillPayload(const std::string& session, WallTime connectedAt) {
  ordered_json record;
  record["status"] = "offline";
  record["session"] = session;
  record["connected_at"] = toMicros(connectedAt) / 1000;
  return record;
}

bool isUsablePlayerCode(const std::string& code) {
  return code.find_first_of(std::string("+#/\0", 4)) == std::string::npos;
}

const std::vector<std::string>& MqttClientService::legacyRemoteActions() {
  static const std::vector<std::string> actions = {"start_remote_view", "stop_remote_view", "high_res", "low_res",
                                                   "click", "scroll", "long_press", "send_text",
                                                   "press_back", "press_home", "remote_v2"};
  return actions;
}

// ---------------------------------------------------------------- life

MqttClientService::MqttClientService() : sessionId_(randomHexId()) { _initializeClient(); }

MqttClientService::~MqttClientService() {
  lifeToken_.reset();
  _stopListening();
  if (client_) unhook(*client_);
}

void MqttClientService::_initializeClient() {
  auto client = std::make_shared<MqttConnection>(mqttUrl(), provisionalClientId());
  client->setAutoReconnect(true);
  client->useBackoff(backoff_);
  client->onConnected = [this] { _onConnected(); };
  client->onDisconnected = [this](const std::string& cause) { _onDisconnected(cause); };
  client->onSubscribed = [this](const std::string& topic) { _onSubscribed(topic); };
  client->onAutoReconnect = [this] { _onAutoReconnect(); };
  client->onAutoReconnected = [this] { _onAutoReconnected(); };
  client_ = std::move(client);
}

bool MqttClientService::isConnected() const { return client_->state() == MqttConnectionState::connected; }

// ---------------------------------------------------------------- connect

Future<void> MqttClientService::connect(const std::string& code) {
  if (!isUsablePlayerCode(code)) {
    mqttLog("Refusing to connect: player code " + quotedForLog(code) +
            " contains \"+\", \"#\", \"/\" or NUL and cannot name the player's topics");
    return failedFuture(std::make_exception_ptr(MqttConnectError("Player code refused: it contains \"+\", \"#\", \"/\" or NUL")));
  }
  if (isConnected() && playerCode_ && code == *playerCode_) return readyFuture();

  if (connectInFlight_ && connectInFlight_->future) {
    if (code.empty() || code == connectInFlight_->code) {
      mqttLog("connect() already in progress, awaiting it instead of starting a second connection");
      return *connectInFlight_->future;
    }
    // The attempt under way is for another player code: its outcome says nothing about this one.
    mqttLog("connect() for another player code while a connection is in progress: connecting again after it");
    return launch(_connectAfter(*connectInFlight_->future, code));
  }

  std::uint64_t id = ++attempts_;
  connectInFlight_ = InFlight{id, code, std::nullopt};
  Future<void> attempt = launch(_runConnectAttempt(code, id));
  if (connectInFlight_ && connectInFlight_->id == id) connectInFlight_->future = attempt;
  return attempt;
}

Task<void> MqttClientService::_runConnectAttempt(std::string code, std::uint64_t id) {
  ++connectsUnderway_;
  std::exception_ptr failure;
  try {
    co_await _connectInternal(code);
  } catch (...) {
    failure = std::current_exception();
  }
  --connectsUnderway_;
  // Cleared before anyone waiting on this attempt resumes, and only when no reset or newer
  // attempt took the field over.
  if (connectInFlight_ && connectInFlight_->id == id) connectInFlight_.reset();
  if (failure) std::rethrow_exception(failure);
}

Task<void> MqttClientService::_connectAfter(Future<void> previous, std::string code) {
  ++connectsUnderway_;
  std::exception_ptr failure;
  co_await settle(previous);
  try {
    co_await connect(code);
  } catch (...) {
    failure = std::current_exception();
  }
  --connectsUnderway_;
  if (failure) std::rethrow_exception(failure);
}

Task<void> MqttClientService::_connectInternal(std::string code) {
  std::shared_ptr<MqttConnection> client = client_;
  if (!code.empty()) playerCode_ = code;
  mqttLog("Connecting to " + client->uri());
  try {
    auto before = client->state();
    if (before == MqttConnectionState::connected || before == MqttConnectionState::connecting) {
      _flushOnlineAnnouncement();
      if (client->disconnect()) co_await sleepFor(kReconnectPause);
    }

    sessionId_ = randomHexId();
    WallTime start = Clock::instance().now();
    MqttConnectSettings settings;
    settings.clientId = co_await stableClientId();
    settings.keepAlive = std::chrono::seconds(30);
    settings.noResponseLimit = std::chrono::seconds(15);
    settings.cleanStart = true;
    if (!code.empty())
      settings.will = MqttWill{code + "/player_status", encodeJson(offlineWillPayload(sessionId_, start)),
                               MqttQos::atLeastOnce, true};
    will_ = settings.will;
    mqttLog("Client ID: " + settings.clientId);
    // A reset replaced the client while this attempt waited: connecting the discarded one would
    // open a second session under the same client ID, and the broker would end one of the two.
    if (client != client_) throw MqttConnectError("Connection abandoned: the client was replaced meanwhile");

    Future<void> accepted = client->connect(settings);
    bool inTime = co_await finishesWithin(accepted, kConnectTimeout);
    if (!inTime) {
      mqttLog("Connection timeout after 20 seconds");
      client->disconnect();
      throw MqttConnectTimeout("Connection timeout - broker did not respond");
    }
    co_await accepted;  // a failure of the client passes on unchanged

    for (int check = 0; check < kStatePolls; ++check) {
      if (check > 0) co_await sleepFor(kStatePollInterval);
      auto state = client->state();
      if (state == MqttConnectionState::connected) {
        mqttLog("Successfully connected!");
        _listen(client);
        if (!code.empty()) _announceOnlineAfterCallers(client, code);
        co_return;
      }
      if (state == MqttConnectionState::faulted || state == MqttConnectionState::disconnected) {
        mqttLog(std::string("Connection failed! State: ") + mqttConnectionStateName(state));
        client->disconnect();
        throw MqttConnectError(std::string("Failed to connect: State=") + mqttConnectionStateName(state));
      }
    }
    auto state = client->state();
    mqttLog(std::string("Connection timeout, state: ") + mqttConnectionStateName(state));
    client->disconnect();
    throw MqttConnectError(std::string("Connection timeout: State=") + mqttConnectionStateName(state));
  } catch (const std::exception& e) {
    const char* kind = dynamic_cast<const MqttConnectTimeout*>(&e)   ? "timeout"
                       : dynamic_cast<const MqttConnectError*>(&e) ? "connect error"
                       : dynamic_cast<const MqttClientError*>(&e)  ? "client error"
                                                                   : "error";
    mqttLog(std::string("Connection exception: ") + e.what() + " (" + kind + ", state " +
            mqttConnectionStateName(client->state()) + ")");
    client->disconnect();
    throw;
  }
}

void MqttClientService::_listen(const std::shared_ptr<MqttConnection>& client) {
  _stopListening();
  client->onMessage = [this](MqttReceived m) { _handleReceivedMessage(std::move(m)); };
  updatesSubscription_ = client.get();
}

void MqttClientService::_stopListening() {
  if (!updatesSubscription_) return;
  // Only the current client can still be alive here: a replaced one was unhooked by resetClient.
  if (client_ && updatesSubscription_ == client_.get()) client_->onMessage = nullptr;
  updatesSubscription_ = nullptr;
}

Future<void> MqttClientService::resetClient() {
  mqttLog("resetClient(): discarding MQTT client and rebuilding");
  _flushOnlineAnnouncement();
  _stopListening();
  // The fresh client is in place before the old one is told to stop: an attempt that fails
  // because of it, and whatever runs on from that failure, already meet the new client.
  std::shared_ptr<MqttConnection> old = std::move(client_);
  connectInFlight_.reset();
  _initializeClient();
  unhook(*old);
  old->setAutoReconnect(false);
  old->disconnect();
  return readyFuture();
}

// ---------------------------------------------------------------- online status

void MqttClientService::_publishOnlineStatus(const std::string& code) {
  std::string topic = code + "/player_status";
  std::string payload = encodeJson(onlineStatusPayload(sessionId_, Clock::instance().now()));
  if (auto error = client_->publish(topic, payload, MqttQos::atLeastOnce, true)) {
    mqttLog("Failed to publish online status: " + *error);
    return;
  }
  mqttLog("Published online status to " + topic);
}

// The callers of connect() resume within this same turn of the main loop and subscribe the
// player's topics then. The broker handles a connection's packets in order, so when the online
// status goes out after those SUBSCRIBEs, whatever the CMS sends in answer to it meets the
// subscriptions; sent before them, an answer that reached the broker first would be dropped.
void MqttClientService::_announceOnlineAfterCallers(const std::shared_ptr<MqttConnection>& client,
                                                    const std::string& code) {
  pendingAnnouncement_ = PendingAnnouncement{client, code};
  announcer_.post([this] { _flushOnlineAnnouncement(); });
}

// Sends an online status still waiting for its turn; also called before the client it belongs
// to is disconnected, so the status goes out as it would have at once.
void MqttClientService::_flushOnlineAnnouncement() {
  if (!pendingAnnouncement_) return;
  auto pending = std::move(*pendingAnnouncement_);
  pendingAnnouncement_.reset();
  auto client = pending.client.lock();
  if (!client || client != client_ || !isConnected()) return;
  _publishOnlineStatus(pending.code);
}

void MqttClientService::republishOnlineStatus() {
  if (playerCode_ && !playerCode_->empty() && isConnected()) _publishOnlineStatus(*playerCode_);
}

// ---------------------------------------------------------------- going offline

Future<void> MqttClientService::goOffline() { return launch(_goOffline()); }

Task<void> MqttClientService::_goOffline() {
  std::shared_ptr<MqttConnection> client = client_;
  if (!isConnected()) co_return;
  if (logBatcher_) logBatcher_->flush();
  pendingAnnouncement_.reset();  // an online status not yet sent stays unsent
  if (will_) {
    if (auto error = client->publish(will_->topic, will_->payload, will_->qos, will_->retain))
      mqttLog("Failed to publish offline status: " + *error);
    else
      mqttLog("Published offline status to " + will_->topic);
  }
  client->setAutoReconnect(false);
  if (!client->disconnect()) co_return;
  while (client->state() == MqttConnectionState::disconnecting) co_await sleepFor(Millis(50));
  mqttLog("Disconnected");
}

// ---------------------------------------------------------------- publish and subscribe

DataSavingLogBatcher& MqttClientService::_logBatcher() {
  if (!logBatcher_) {
    logBatcher_ = std::make_unique<DataSavingLogBatcher>(
        [this](const std::string& topic, const std::string& message) {
          _publishNow(topic, message, MqttQos::atMostOnce, false);
        },
        [this] {
          if (!onDataSavingMode) return false;
          auto on = onDataSavingMode();
          return on.has_value() && *on;
        },
        [this] { return isConnected(); });
  }
  return *logBatcher_;
}

bool MqttClientService::publish(const std::string& topic, const std::string& payload, MqttQos qos, bool retain) {
  if (isBlank(topic)) {
    mqttLog("Cannot publish - topic is empty");
    return false;
  }
  if (_logBatcher().offer(topic, payload)) return true;
  return _publishNow(topic, payload, qos, retain);
}

bool MqttClientService::_publishNow(const std::string& topic, const std::string& payload, MqttQos qos, bool retain) {
  if (!isConnected()) {
    mqttLog("Cannot publish - client not connected");
    return false;
  }
  if (auto error = client_->publish(topic, payload, qos, retain)) {
    mqttLog("Publish to " + topic + " failed: " + *error);
    return false;
  }
  return true;
}

void MqttClientService::publishUnbatched(const std::string& topic, const std::string& payload) {
  if (isBlank(topic)) return;
  _publishNow(topic, payload, MqttQos::atMostOnce, false);
}

bool MqttClientService::publishSyncAck(const std::string& topic, const std::string& payload) {
  return publish(topic, payload, MqttQos::atLeastOnce, false);
}

void MqttClientService::publishMessage(const std::string& topic, const std::vector<std::uint8_t>& bytes) {
  if (!isConnected()) {
    std::cout << "Cannot publish: MQTT client not connected." << std::endl;
    return;
  }
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto error = client_->publish(topic, view, MqttQos::atLeastOnce, false))
    mqttLog("Publish to " + topic + " failed: " + *error);
}

void MqttClientService::subscribe(const std::string& topic, bool reliable) {
  if (isBlank(topic)) {
    mqttLog("Cannot subscribe - topic is empty");
    return;
  }
  if (topic.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
    mqttLog("Refusing to subscribe to " + quotedForLog(topic) + ": the player subscribes no wildcard filters");
    return;
  }
  mqttLog("Subscribing to the topic: " + topic);
  client_->subscribe(topic, reliable ? MqttQos::atLeastOnce : MqttQos::atMostOnce);
}

// ---------------------------------------------------------------- incoming messages

void MqttClientService::_handleReceivedMessage(MqttReceived message) {
  if (message.payload.empty()) return;
  const std::string& topic = message.topic;
  if (endsWith(topic, "/kiosk")) {
    if (onKioskMessage) onKioskMessage(shareText(std::move(message.payload)));
    return;
  }
  if (endsWith(topic, "/remote/v2/command")) {
    if (onRemoteCommand) onRemoteCommand(topic, message.payload, message.retained);
    return;
  }
  // The check reads the whole text: a large one is read off the main loop, and the messages
  // behind it wait their turn, so the command path still gets them in arrival order.
  SharedText payload = shareText(std::move(message.payload));
  struct Checked {
    JsonScan facts;
    std::string decodeError;
  };
  auto checked = std::make_shared<Checked>();
  const std::size_t bytes = payload->size();
  commandChecks_.run(
      bytes,
      [checked, payload] {
        checked->facts = scanJson(*payload);
        if (!checked->facts.valid) checked->decodeError = jsonErrorText(*payload);
      },
      [this, alive = std::weak_ptr<bool>(lifeToken_), checked, payload]() mutable {
        if (!alive.expired()) _handOverCommand(std::move(payload), checked->facts, checked->decodeError);
      });
}

void MqttClientService::_handOverCommand(SharedText payload, const JsonScan& facts, const std::string& decodeError) {
  if (facts.valid && isLegacyRemoteAction(facts.action)) {
    releaseOffLoop(std::move(payload));
    return;
  }
  if (onMessage) onMessage(payload);
  lastMessage.set(std::move(payload));
  if (!facts.valid) std::cout << "Failed to decode JSON: `" << decodeError << std::endl;
}

// ---------------------------------------------------------------- client callbacks

void MqttClientService::_onConnected() {
  mqttLog(std::string("Connected callback fired, state: ") + mqttConnectionStateName(client_->state()));
  _notifyBackOnline();
}

void MqttClientService::_onDisconnected(const std::string& cause) {
  mqttLog(std::string("Disconnected, state: ") + mqttConnectionStateName(client_->state()) + ", origin: " + cause +
          ", auto-reconnect: " + (client_->autoReconnect() ? "on" : "off"));
}

void MqttClientService::_onSubscribed(const std::string& topic) { mqttLog("Subscribed to topic: " + topic); }

void MqttClientService::_onAutoReconnect() { mqttLog("Auto-reconnecting..."); }

void MqttClientService::_onAutoReconnected() {
  mqttLog("Auto-reconnected successfully");
  if (playerCode_ && !playerCode_->empty()) _publishOnlineStatus(*playerCode_);
  _notifyBackOnline();
}

void MqttClientService::_notifyBackOnline() {
  if (!onBackOnline) return;
  try {
    onBackOnline();
  } catch (const std::exception& e) {
    mqttLog(std::string("onBackOnline failed: ") + e.what());
  } catch (...) {
    mqttLog("onBackOnline failed: unknown error");
  }
}

}  // namespace lv
