#include "cms_sim/paho_client.hpp"

#include <MQTTAsync.h>

#include <chrono>
#include <stdexcept>

#include "cms_sim/glib_loop.hpp"
#include "cms_sim/sim_crypto.hpp"

namespace lvsim {

namespace {
// Publishes that may wait in the client library's queue at once.
constexpr int kMostQueuedPublishes = 1000000;

int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

nlohmann::json MqttMessage::json() const { return nlohmann::json::parse(payload, nullptr, false); }

std::string MqttMessage::action() const {
  auto j = json();
  if (j.is_object() && j.contains("action") && j["action"].is_string()) return j["action"];
  return {};
}

struct PahoClient::Op {
  std::shared_ptr<std::atomic<bool>> alive;
  Done done;
};

void* PahoClient::newOp(Done done) { return new Op{alive_, std::move(done)}; }

void PahoClient::opSucceeded(void* context, void*) {
  std::shared_ptr<Op> op(static_cast<Op*>(context));
  postToMain([op] {
    if (op->alive->load() && op->done) op->done(true, {});
  });
}

void PahoClient::opFailed(void* context, void* response) {
  std::shared_ptr<Op> op(static_cast<Op*>(context));
  auto* r = static_cast<MQTTAsync_failureData5*>(response);
  std::string why = "failed";
  if (r) {
    why = (r->message ? std::string(r->message) + " " : std::string()) + "(code " +
          std::to_string(r->code) + ", reason " + std::to_string(r->reasonCode) + ")";
  }
  postToMain([op, why] {
    if (op->alive->load() && op->done) op->done(false, why);
  });
}

PahoClient::PahoClient(PahoOptions options) : options_(std::move(options)) {
  if (options_.clientId.empty()) options_.clientId = "sim_" + randomHex(8);
  MQTTAsync_createOptions co = MQTTAsync_createOptions_initializer5;
  // The library refuses a publish while this many wait in its queue, connected or not (its
  // default is 100): a CMS sends bursts of thousands of commands, and each must go out.
  co.maxBufferedMessages = kMostQueuedPublishes;
  MQTTAsync h = nullptr;
  int rc = MQTTAsync_createWithOptions(&h, options_.url.c_str(), options_.clientId.c_str(),
                                       MQTTCLIENT_PERSISTENCE_NONE, nullptr, &co);
  if (rc != MQTTASYNC_SUCCESS)
    throw std::runtime_error("MQTT client for " + options_.url + ": " + MQTTAsync_strerror(rc));
  handle_ = h;

  auto lost = [](void* ctx, char* cause) {
    auto* self = static_cast<PahoClient*>(ctx);
    std::string c = cause ? cause : "connection lost";
    auto alive = self->alive_;
    postToMain([self, alive, c] {
      if (alive->load() && self->onConnectionLost) self->onConnectionLost(c);
    });
  };
  auto arrived = [](void* ctx, char* topic, int topicLen, MQTTAsync_message* m) -> int {
    auto* self = static_cast<PahoClient*>(ctx);
    MqttMessage msg;
    msg.topic = topicLen ? std::string(topic, topicLen) : std::string(topic);
    msg.payload.assign(static_cast<const char*>(m->payload), m->payloadlen);
    msg.qos = m->qos;
    msg.retained = m->retained != 0;
    msg.receivedAtMs = wallMs();
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    auto alive = self->alive_;
    postToMain([self, alive, msg = std::move(msg)] {
      if (alive->load() && self->onMessage) self->onMessage(msg);
    });
    return 1;
  };
  MQTTAsync_setCallbacks(h, this, lost, arrived, nullptr);
  MQTTAsync_setConnected(h, this, [](void* ctx, char*) {
    auto* self = static_cast<PahoClient*>(ctx);
    auto alive = self->alive_;
    postToMain([self, alive] {
      if (!alive->load()) return;
      bool again = self->everConnected_;
      self->everConnected_ = true;
      if (again && self->onReconnected) self->onReconnected();
    });
  });
}

PahoClient::~PahoClient() {
  alive_->store(false);
  if (handle_) {
    MQTTAsync h = handle_;
    if (MQTTAsync_isConnected(h)) {
      MQTTAsync_disconnectOptions o = MQTTAsync_disconnectOptions_initializer5;
      o.timeout = 200;
      MQTTAsync_disconnect(h, &o);
    }
    MQTTAsync_destroy(&h);
  }
}

void PahoClient::connect(Done done) {
  MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer5_ws;
  o.keepAliveInterval = options_.keepAliveSec;
  o.cleanstart = 1;
  o.connectTimeout = options_.connectTimeoutSec;
  o.automaticReconnect = options_.autoReconnect ? 1 : 0;
  o.minRetryInterval = 1;
  o.maxRetryInterval = 5;
  o.context = newOp(std::move(done));
  o.onSuccess5 = [](void* c, MQTTAsync_successData5* r) { opSucceeded(c, r); };
  o.onFailure5 = [](void* c, MQTTAsync_failureData5* r) { opFailed(c, r); };

  MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
  ssl.trustStore = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
  ssl.enableServerCertAuth = 1;
  ssl.verify = options_.verifyHostName ? 1 : 0;
  bool secure = options_.url.rfind("ssl://", 0) == 0 || options_.url.rfind("wss://", 0) == 0 ||
                options_.url.rfind("mqtts://", 0) == 0;
  if (secure) o.ssl = &ssl;

  MQTTAsync_willOptions w = MQTTAsync_willOptions_initializer;
  if (options_.will) {
    w.topicName = options_.will->topic.c_str();
    w.message = nullptr;
    w.payload.data = options_.will->payload.data();
    w.payload.len = static_cast<int>(options_.will->payload.size());
    w.qos = options_.will->qos;
    w.retained = options_.will->retained ? 1 : 0;
    o.will = &w;
  }
  int rc = MQTTAsync_connect(handle_, &o);
  if (rc != MQTTASYNC_SUCCESS) {
    std::shared_ptr<Op> op(static_cast<Op*>(o.context));
    std::string why = std::string("connect: ") + MQTTAsync_strerror(rc);
    postToMain([op, why] {
      if (op->alive->load() && op->done) op->done(false, why);
    });
  }
}

void PahoClient::subscribe(const std::string& filter, int qos, Done done, bool noLocal) {
  MQTTAsync_responseOptions o = MQTTAsync_responseOptions_initializer;
  o.context = newOp(std::move(done));
  o.onSuccess5 = [](void* c, MQTTAsync_successData5* r) {
    // A SUBACK reason code of 0x80 or above refuses the subscription.
    if (r && r->reasonCode >= 0x80) {
      MQTTAsync_failureData5 f = MQTTAsync_failureData5_initializer;
      f.reasonCode = r->reasonCode;
      f.message = "subscription refused";
      opFailed(c, &f);
      return;
    }
    opSucceeded(c, r);
  };
  o.onFailure5 = [](void* c, MQTTAsync_failureData5* r) { opFailed(c, r); };
  o.subscribeOptions.noLocal = noLocal ? 1 : 0;
  o.subscribeOptions.retainAsPublished = 1;
  int rc = MQTTAsync_subscribe(handle_, filter.c_str(), qos, &o);
  if (rc != MQTTASYNC_SUCCESS) {
    MQTTAsync_failureData5 f = MQTTAsync_failureData5_initializer;
    f.code = rc;
    f.message = MQTTAsync_strerror(rc);
    opFailed(o.context, &f);
  }
}

void PahoClient::publish(const std::string& topic, const std::string& payload, int qos,
                         bool retained, Done done) {
  MQTTAsync_message m = MQTTAsync_message_initializer;
  m.payload = const_cast<char*>(payload.data());
  m.payloadlen = static_cast<int>(payload.size());
  m.qos = qos;
  m.retained = retained ? 1 : 0;
  MQTTAsync_responseOptions o = MQTTAsync_responseOptions_initializer;
  o.context = newOp(std::move(done));
  o.onSuccess5 = [](void* c, MQTTAsync_successData5* r) { opSucceeded(c, r); };
  o.onFailure5 = [](void* c, MQTTAsync_failureData5* r) { opFailed(c, r); };
  int rc = MQTTAsync_sendMessage(handle_, topic.c_str(), &m, &o);
  if (rc != MQTTASYNC_SUCCESS) {
    MQTTAsync_failureData5 f = MQTTAsync_failureData5_initializer;
    f.code = rc;
    f.message = MQTTAsync_strerror(rc);
    opFailed(o.context, &f);
  }
}

void PahoClient::disconnect(Done done, int reasonCode) {
  MQTTAsync_disconnectOptions o = MQTTAsync_disconnectOptions_initializer5;
  o.timeout = 1000;
  o.reasonCode = static_cast<MQTTReasonCodes>(reasonCode);
  o.context = newOp(std::move(done));
  o.onSuccess5 = [](void* c, MQTTAsync_successData5* r) { opSucceeded(c, r); };
  o.onFailure5 = [](void* c, MQTTAsync_failureData5* r) { opFailed(c, r); };
  int rc = MQTTAsync_disconnect(handle_, &o);
  if (rc != MQTTASYNC_SUCCESS) {
    MQTTAsync_failureData5 f = MQTTAsync_failureData5_initializer;
    f.code = rc;
    f.message = MQTTAsync_strerror(rc);
    opFailed(o.context, &f);
  }
}

bool PahoClient::isConnected() const { return handle_ && MQTTAsync_isConnected(handle_); }

}  // namespace lvsim
