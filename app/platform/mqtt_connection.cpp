#include "platform/mqtt_connection.hpp"

#include <MQTTAsync.h>
#include <glib.h>
#include <openssl/crypto.h>

#include <iostream>
#include <mutex>

#include "platform/main_dispatcher.hpp"
#include "platform/mqtt_socket.hpp"
#include "utils/constants.hpp"
#include "utils/mqtt_proxy.hpp"

namespace lv {

namespace {
// The library's network threads outlive the last client for a while and keep using libcrypto
// (a WebSocket mask, a TLS shutdown); libcrypto's exit-time clean-up would free its state under
// them and crash the ending process. This runs when the library is loaded, before anything else
// starts libcrypto; the memory goes back with the process anyway.
[[maybe_unused]] const bool cryptoKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Connect attempts of the library wait this long for the broker; the caller may give up sooner.
constexpr int kLibraryConnectTimeoutSeconds = 30;
// Commands (publishes) that may wait in the library's queue at once. Its default of 100 refuses
// bursts while connected.
constexpr int kMaxQueuedCommands = 10000;
constexpr const char* kAutomaticReconnectCause = "automatic reconnect";
// What the liveness check unsubscribes from to make a silent broker answer: a filter nobody
// subscribes, so the answer (UNSUBACK, "no subscription existed") changes nothing.
constexpr const char* kLivenessFilterSuffix = "/liveness";

// The MQTT 5 reason of a failure: a broker's refusal of the connection (a CONNACK reason of 0x80
// or more) comes in code, where other failures carry the library's own negative error codes.
int failureReason(const MQTTAsync_failureData5* f) {
  if (f->reasonCode != MQTTREASONCODE_SUCCESS) return f->reasonCode;
  return f->code >= MQTTREASONCODE_UNSPECIFIED_ERROR ? f->code : 0;
}

std::string failureText(const MQTTAsync_failureData5* f) {
  std::string text = f && f->message ? f->message : MQTTAsync_strerror(f ? f->code : MQTTASYNC_FAILURE);
  if (int reason = f ? failureReason(f) : 0)
    text += " " + std::to_string(reason) + " (" + MQTTReasonCode_toString(static_cast<MQTTReasonCodes>(reason)) + ")";
  return text;
}

std::optional<int> serverKeepAliveOf(MQTTAsync_successData5* d) {
  if (!d || !MQTTProperties_hasProperty(&d->properties, MQTTPROPERTY_CODE_SERVER_KEEP_ALIVE)) return std::nullopt;
  return static_cast<int>(MQTTProperties_getNumericValue(&d->properties, MQTTPROPERTY_CODE_SERVER_KEEP_ALIVE));
}

void traceLine(enum MQTTASYNC_TRACE_LEVELS, char* message) {
  if (message) noteMqttTraceLine(message);
}

// The protocol trace is the library's only word on which socket a connection uses.
void watchLibraryTrace() {
  static std::once_flag once;
  std::call_once(once, [] {
    MQTTAsync_setTraceCallback(&traceLine);
    MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_PROTOCOL);
  });
}

// The socket's counters move in the system's time, so silence is measured in it too: a jump of
// the application's clock (virtual time in tests) is no silence of the network.
Millis networkNow() { return Millis(g_get_monotonic_time() / 1000); }

bool hasWildcardOrNul(const std::string& topic) {
  return topic.find_first_of(std::string("+#\0", 3)) != std::string::npos;
}

// The proxy a connection to uri goes through: the one the environment names for TLS
// connections (the library reads only the lower-case name, and only some of the forms).
std::optional<MqttProxy> proxyForMqttUri(const std::string& uri) {
  bool secure = uri.rfind("wss://", 0) == 0 || uri.rfind("ssl://", 0) == 0 || uri.rfind("mqtts://", 0) == 0;
  if (!secure) return std::nullopt;
  const char* setting = g_getenv("https_proxy");
  if (!setting || !*setting) setting = g_getenv("HTTPS_PROXY");
  if (!setting) return std::nullopt;
  MqttProxyReading reading = readMqttProxy(setting);
  if (reading.problem) std::cout << "MQTT_LOGS:: " << *reading.problem << std::endl;
  return reading.proxy;
}
}  // namespace

const char* mqttConnectionStateName(MqttConnectionState state) {
  switch (state) {
    case MqttConnectionState::disconnected: return "disconnected";
    case MqttConnectionState::connecting: return "connecting";
    case MqttConnectionState::connected: return "connected";
    case MqttConnectionState::disconnecting: return "disconnecting";
    case MqttConnectionState::faulted: return "faulted";
  }
  return "unknown";
}

// The context of one library handle. Library callbacks (on library threads) only copy their data
// and post it; once the bridge is gone, closures still queued are dropped.
struct MqttConnection::Bridge {
  MqttConnection* owner;
  MQTTAsync handle = nullptr;
  std::string clientId;  // the handle's
  std::shared_ptr<MqttSocketCatch> socketCatch;
  std::optional<MqttProxy> proxy;  // the connection leads to it, and it on to the broker
  MainDispatcher dispatcher;

  explicit Bridge(MqttConnection* o) : owner(o) {}

  template <typename F>
  void post(F fn) {
    dispatcher.post(std::move(fn));
  }

  static Bridge* of(void* context) { return static_cast<Bridge*>(context); }

  static void connectSucceeded(void* context, MQTTAsync_successData5* d) {
    auto* b = of(context);
    b->post([o = b->owner, keepAlive = serverKeepAliveOf(d)] { o->handleConnectSucceeded(keepAlive); });
  }
  static void connectFailed(void* context, MQTTAsync_failureData5* failure) {
    auto* b = of(context);
    b->post([o = b->owner, why = failureText(failure)] { o->handleConnectFailed(why); });
  }
  static void connected(void* context, char* cause) {
    auto* b = of(context);
    bool automatic = cause && std::string(cause) == kAutomaticReconnectCause;
    b->post([o = b->owner, automatic] { o->handleConnected(automatic); });
  }
  static void connectionLost(void* context, char* cause) {
    auto* b = of(context);
    b->post([o = b->owner, c = std::string(cause ? cause : "connection lost")] { o->handleConnectionLost(c); });
  }
  static void disconnectedByBroker(void* context, MQTTProperties*, enum MQTTReasonCodes reason) {
    auto* b = of(context);
    std::string cause = std::string("broker sent DISCONNECT: ") + MQTTReasonCode_toString(reason);
    b->post([o = b->owner, cause] { o->handleConnectionLost(cause); });
  }
  static void disconnectDone(void* context, MQTTAsync_successData5*) {
    auto* b = of(context);
    b->post([o = b->owner] { o->handleDisconnectDone(); });
  }
  static void disconnectFailed(void* context, MQTTAsync_failureData5*) {
    auto* b = of(context);
    b->post([o = b->owner] { o->handleDisconnectDone(); });
  }
  static void subscribeSucceeded(void* context, MQTTAsync_successData5* r) {
    auto* b = of(context);
    int token = r ? r->token : 0;
    int reason = r ? static_cast<int>(r->reasonCode) : 0;
    b->post([o = b->owner, token, reason] { o->handleSubscribeResult(token, reason); });
  }
  static void subscribeFailed(void* context, MQTTAsync_failureData5* f) {
    auto* b = of(context);
    int token = f ? f->token : 0;
    int reason = f && f->reasonCode != MQTTREASONCODE_SUCCESS ? static_cast<int>(f->reasonCode)
                                                              : static_cast<int>(MQTTREASONCODE_UNSPECIFIED_ERROR);
    b->post([o = b->owner, token, reason] { o->handleSubscribeResult(token, reason); });
  }
  static int messageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* m) {
    auto* b = of(context);
    MqttReceived msg;
    msg.topic = topicLen > 0 ? std::string(topicName, static_cast<size_t>(topicLen)) : std::string(topicName);
    if (m->payload && m->payloadlen > 0) msg.payload.assign(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
    msg.qos = static_cast<MqttQos>(m->qos);
    msg.retained = m->retained != 0;
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topicName);
    b->post([o = b->owner, msg = std::move(msg)]() mutable {
      if (o->onMessage) o->onMessage(std::move(msg));
    });
    return 1;
  }
  static int tlsError(const char* text, size_t len, void* context) {
    auto* b = of(context);
    std::string line(text, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    b->post([o = b->owner, line] { o->lastTlsError_ = line; });
    return 0;
  }
};

// The liveness check of one open connection.
struct MqttConnection::Watch {
  std::unique_ptr<MqttSocket> socket;
  MqttLiveness rule;
  TimerPtr timer;
  bool cut = false;  // given up: the library's report of the loss is on its way
  std::optional<std::string> lossCause;  // why the watch ended the link
};

MqttConnection::MqttConnection(std::string uri, std::string clientId) : uri_(std::move(uri)), clientId_(std::move(clientId)) {
  watchLibraryTrace();
}

MqttConnection::~MqttConnection() {
  reconnectTimer_.reset();
  closeHandle();
  failPendingConnect("MQTT client discarded");
}

void MqttConnection::openHandle(bool reuse) {
  // A handle that is not connected takes the next CONNECT itself: destroying and creating a
  // handle for every try races with the library's own threads, and a fleet's players try often.
  std::optional<MqttProxy> proxy = proxyForMqttUri(uri_);
  const bool sameProxy = bridge_ && proxy.has_value() == bridge_->proxy.has_value() &&
                         (!proxy || proxy->address == bridge_->proxy->address);
  if (reuse && sameProxy && bridge_->handle && bridge_->clientId == clientId_) {
    pendingSubscribes_.clear();
    bridge_->socketCatch = MqttSocketCatch::expect(clientId_, bridge_->proxy ? bridge_->proxy->port : mqttUriPort(uri_));
    return;
  }
  closeHandle();
  auto bridge = std::make_unique<Bridge>(this);
  bridge->clientId = clientId_;
  MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
  create.MQTTVersion = MQTTVERSION_5;
  create.maxBufferedMessages = kMaxQueuedCommands;
  int rc = MQTTAsync_createWithOptions(&bridge->handle, uri_.c_str(), clientId_.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                                       nullptr, &create);
  if (rc != MQTTASYNC_SUCCESS) throw MqttClientError(std::string("Cannot create MQTT client: ") + MQTTAsync_strerror(rc));
  MQTTAsync_setCallbacks(bridge->handle, bridge.get(), &Bridge::connectionLost, &Bridge::messageArrived, nullptr);
  MQTTAsync_setConnected(bridge->handle, bridge.get(), &Bridge::connected);
  MQTTAsync_setDisconnected(bridge->handle, bridge.get(), &Bridge::disconnectedByBroker);
  bridge->proxy = std::move(proxy);
  // Through a proxy the library's socket leads to the proxy, not to the broker.
  bridge->socketCatch = MqttSocketCatch::expect(clientId_, bridge->proxy ? bridge->proxy->port : mqttUriPort(uri_));
  bridge_ = std::move(bridge);
}

void MqttConnection::closeHandle() {
  stopWatch();
  if (!bridge_) return;
  if (bridge_->handle) MQTTAsync_destroy(&bridge_->handle);
  bridge_.reset();  // drops closures of this handle still queued
  pendingSubscribes_.clear();
}

void MqttConnection::failPendingConnect(const std::string& why) {
  if (!pendingConnect_) return;
  auto c = std::move(*pendingConnect_);
  pendingConnect_.reset();
  c.fail(std::make_exception_ptr(MqttClientError(why)));
}

Future<void> MqttConnection::connect(const MqttConnectSettings& settings) {
  failPendingConnect("connection attempt abandoned");
  reconnectTimer_.reset();
  reconnecting_ = false;
  reconnectAccepted_ = false;
  settings_ = settings;
  clientId_ = settings.clientId;
  subscriptions_.clear();
  requestedKeepAlive_ = settings.keepAlive;
  serverKeepAlive_.reset();
  noResponseLimit_ = settings.noResponseLimit;
  Completer<void> done;
  std::optional<std::string> refusal;
  try {
    refusal = startAttempt();
  } catch (...) {
    state_ = MqttConnectionState::faulted;
    done.fail(std::current_exception());
    return done.future();
  }
  if (refusal) {
    state_ = MqttConnectionState::faulted;
    done.fail(std::make_exception_ptr(MqttClientError(*refusal)));
    return done.future();
  }
  state_ = MqttConnectionState::connecting;
  pendingConnect_ = done;
  return done.future();
}

std::optional<std::string> MqttConnection::startAttempt() {
  lastTlsError_.clear();
  // After a failed try or a lost connection no CONNECT of the handle is under way.
  openHandle(state_ == MqttConnectionState::faulted || state_ == MqttConnectionState::disconnected ||
             (state_ == MqttConnectionState::connecting && reconnecting_));

  MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer5_ws;
  opts.keepAliveInterval = static_cast<int>(settings_.keepAlive.count());
  opts.cleanstart = settings_.cleanStart ? 1 : 0;
  opts.connectTimeout = kLibraryConnectTimeoutSeconds;
  // The library's own reconnection waits whole seconds drawn from a sequence that is the same
  // in every process: a fleet would come back in step. The tries are timed here instead.
  opts.automaticReconnect = 0;
  opts.context = bridge_.get();
  opts.onSuccess5 = &Bridge::connectSucceeded;
  opts.onFailure5 = &Bridge::connectFailed;
  if (bridge_->proxy) {
    std::cout << "MQTT_LOGS:: Connecting through the proxy " << bridge_->proxy->hostPort << std::endl;
    opts.httpsProxy = bridge_->proxy->address.c_str();
  }

  MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
  auto caFile = extraCaFile();
  ssl.trustStore = caFile ? caFile->c_str() : nullptr;
  ssl.enableServerCertAuth = 1;
  ssl.verify = 1;
  ssl.ssl_error_cb = &Bridge::tlsError;
  ssl.ssl_error_context = bridge_.get();
  opts.ssl = &ssl;

  MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
  if (settings_.will) {
    will.topicName = settings_.will->topic.c_str();
    will.message = nullptr;
    will.payload.data = settings_.will->payload.data();
    will.payload.len = static_cast<int>(settings_.will->payload.size());
    will.qos = static_cast<int>(settings_.will->qos);
    will.retained = settings_.will->retain ? 1 : 0;
    opts.will = &will;
  }

  int rc = MQTTAsync_connect(bridge_->handle, &opts);  // the library copies what it keeps
  if (rc == MQTTASYNC_SUCCESS) return std::nullopt;
  closeHandle();
  return std::string("MQTT connect refused: ") + MQTTAsync_strerror(rc);
}

void MqttConnection::setAutoReconnect(bool on) {
  autoReconnect_ = on;
  if (on || !reconnecting_) return;
  reconnectTimer_.reset();
  reconnecting_ = false;
  closeHandle();
  state_ = MqttConnectionState::disconnected;
}

void MqttConnection::scheduleReconnect() {
  reconnectTimer_ = Clock::instance().oneShot(backoff_->nextWait(), [this] { reconnectNow(); });
}

void MqttConnection::reconnectNow() {
  if (!reconnecting_) return;
  std::optional<std::string> refusal;
  try {
    refusal = startAttempt();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (refusal) {
    std::cout << "MQTT_LOGS:: Automatic reconnection: " << *refusal << std::endl;
    scheduleReconnect();
  }
}

bool MqttConnection::disconnect() {
  switch (state_) {
    case MqttConnectionState::connected: {
      MQTTAsync_disconnectOptions opts = MQTTAsync_disconnectOptions_initializer5;
      opts.timeout = 0;
      opts.context = bridge_.get();
      opts.onSuccess5 = &Bridge::disconnectDone;
      opts.onFailure5 = &Bridge::disconnectFailed;
      stopWatch();
      int rc = MQTTAsync_disconnect(bridge_->handle, &opts);
      if (rc != MQTTASYNC_SUCCESS) {
        closeHandle();
        state_ = MqttConnectionState::disconnected;
        return false;
      }
      state_ = MqttConnectionState::disconnecting;
      return true;
    }
    case MqttConnectionState::connecting:
      // An attempt or an automatic reconnection: dropping the handle stops it for good.
      reconnectTimer_.reset();
      reconnecting_ = false;
      closeHandle();
      state_ = MqttConnectionState::disconnected;
      failPendingConnect("connection attempt abandoned");
      return true;
    default:
      return false;
  }
}

bool MqttConnection::subscribe(const std::string& topicFilter, MqttQos qos) {
  if (topicFilter.find('\0') != std::string::npos) return false;
  bool known = false;
  for (auto& s : subscriptions_)
    if (s.first == topicFilter) {
      s.second = qos;
      known = true;
    }
  if (!known) subscriptions_.emplace_back(topicFilter, qos);
  if (!bridge_ || state_ != MqttConnectionState::connected) return false;

  MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
  opts.context = bridge_.get();
  opts.onSuccess5 = &Bridge::subscribeSucceeded;
  opts.onFailure5 = &Bridge::subscribeFailed;
  int rc = MQTTAsync_subscribe(bridge_->handle, topicFilter.c_str(), static_cast<int>(qos), &opts);
  if (rc != MQTTASYNC_SUCCESS) return false;
  pendingSubscribes_[opts.token] = topicFilter;
  return true;
}

std::optional<std::string> MqttConnection::publish(const std::string& topic, std::string_view payload, MqttQos qos,
                                                   bool retain) {
  if (topic.empty() || hasWildcardOrNul(topic)) return "invalid topic";
  if (!bridge_ || state_ != MqttConnectionState::connected) return "client not connected";
  MQTTAsync_message msg = MQTTAsync_message_initializer;
  msg.payload = const_cast<char*>(payload.data());
  msg.payloadlen = static_cast<int>(payload.size());
  msg.qos = static_cast<int>(qos);
  msg.retained = retain ? 1 : 0;
  MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
  int rc = MQTTAsync_sendMessage(bridge_->handle, topic.c_str(), &msg, &opts);
  if (rc != MQTTASYNC_SUCCESS) return std::string(MQTTAsync_strerror(rc));
  return std::nullopt;
}

void MqttConnection::handleConnectSucceeded(std::optional<int> serverKeepAlive) {
  if (serverKeepAlive && std::chrono::seconds(*serverKeepAlive) != keepAlive())
    std::cout << "MQTT_LOGS:: The broker sets the keep-alive to " << *serverKeepAlive << " s" << std::endl;
  if (serverKeepAlive) serverKeepAlive_ = std::chrono::seconds(*serverKeepAlive);
  state_ = MqttConnectionState::connected;
  backoff_->connected();
  if (reconnecting_) {
    reconnecting_ = false;
    reconnectAccepted_ = true;
  }
  startWatch();
  if (!pendingConnect_) return;
  auto c = std::move(*pendingConnect_);
  pendingConnect_.reset();
  c.complete();
}

void MqttConnection::handleConnectFailed(const std::string& why) {
  std::string text = "MQTT connect failed: " + why;
  if (!lastTlsError_.empty()) text += " (TLS: " + lastTlsError_ + ")";
  if (bridge_ && bridge_->proxy) text += " (through the proxy " + bridge_->proxy->hostPort + ")";
  // The handle stays for the next try; without automatic reconnection it tries nothing itself.
  stopWatch();
  pendingSubscribes_.clear();
  if (reconnecting_) {
    std::cout << "MQTT_LOGS:: Automatic reconnection: " << text << std::endl;
    scheduleReconnect();  // still connecting, as far as callers can tell
    return;
  }
  state_ = MqttConnectionState::faulted;
  failPendingConnect(text);
}

void MqttConnection::handleConnected(bool automatic) {
  // The library's "connected" of an attempt follows its success: a caller may already have
  // asked to leave in between.
  if (state_ == MqttConnectionState::disconnecting) return;
  automatic = automatic || std::exchange(reconnectAccepted_, false);
  state_ = MqttConnectionState::connected;
  startWatch();
  Bridge* current = bridge_.get();
  if (automatic) resubscribe();
  if (onConnected) onConnected();
  if (automatic && bridge_.get() == current && onAutoReconnected) onAutoReconnected();
}

void MqttConnection::handleConnectionLost(const std::string& libraryCause) {
  if (state_ != MqttConnectionState::connected) return;
  reconnectAccepted_ = false;
  std::string cause = watch_ && watch_->lossCause ? *watch_->lossCause : libraryCause;
  stopWatch();
  pendingSubscribes_.clear();
  if (autoReconnect_) {
    state_ = MqttConnectionState::connecting;
    reconnecting_ = true;
    scheduleReconnect();
    Bridge* current = bridge_.get();
    if (onDisconnected) onDisconnected(cause);
    if (bridge_.get() == current && state_ == MqttConnectionState::connecting && onAutoReconnect) onAutoReconnect();
  } else {
    closeHandle();
    state_ = MqttConnectionState::disconnected;
    if (onDisconnected) onDisconnected(cause);
  }
}

void MqttConnection::handleDisconnectDone() {
  if (state_ == MqttConnectionState::disconnecting) state_ = MqttConnectionState::disconnected;
}

void MqttConnection::handleSubscribeResult(int token, int reasonCode) {
  auto it = pendingSubscribes_.find(token);
  if (it == pendingSubscribes_.end()) return;
  std::string topic = it->second;
  pendingSubscribes_.erase(it);
  if (reasonCode >= 0x80) {
    std::cout << "MQTT_LOGS:: Subscription to " << topic << " refused: "
              << MQTTReasonCode_toString(static_cast<MQTTReasonCodes>(reasonCode)) << std::endl;
    return;
  }
  if (onSubscribed) onSubscribed(topic);
}

void MqttConnection::resubscribe() {
  auto topics = subscriptions_;
  for (auto& [topic, qos] : topics) subscribe(topic, qos);
}

}  // namespace lv

namespace lv {

void MqttConnection::startWatch() {
  if (watch_ || !bridge_ || !bridge_->socketCatch) return;
  auto socket = bridge_->socketCatch->take();
  auto first = socket ? socket->sample() : std::nullopt;
  if (!first) {
    std::cout << "MQTT_LOGS:: The connection's socket is unknown: only the client library's keep-alive watches it"
              << std::endl;
    return;
  }
  watch_.reset(new Watch{std::move(socket), MqttLiveness(keepAlive(), noResponseLimit_), nullptr, false, std::nullopt});
  watch_->rule.start(networkNow(), *first);
  watch_->timer = Clock::instance().periodic(MqttLiveness::kTick, [this] { checkLiveness(); });
}

void MqttConnection::stopWatch() { watch_.reset(); }

void MqttConnection::checkLiveness() {
  if (watch_->cut) return;
  auto sample = watch_->socket->sample();
  if (!sample) return;  // already closed: the library reports the loss
  Millis now = networkNow();
  switch (watch_->rule.observe(now, *sample)) {
    case MqttLiveness::Action::none:
      return;
    case MqttLiveness::Action::ask: {
      MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
      MQTTAsync_unsubscribe(bridge_->handle, (clientId_ + kLivenessFilterSuffix).c_str(), &opts);
      watch_->rule.asked(now);
      return;
    }
    case MqttLiveness::Action::giveUp: {
      auto silent = std::chrono::duration_cast<std::chrono::seconds>(watch_->rule.silence(now)).count();
      std::string why = "no answer from the broker for " + std::to_string(silent) + " s";
      std::cout << "MQTT_LOGS:: " << why << ": dropping the connection" << std::endl;
      watch_->lossCause = why;
      // As if the network had failed: the library closes the connection, which then reconnects.
      watch_->socket->cut();
      watch_->cut = true;
      return;
    }
  }
}

}  // namespace lv
