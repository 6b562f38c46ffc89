#include "cms_sim/cms_mqtt.hpp"

#include <chrono>

#include "cms_sim/sim_crypto.hpp"

namespace lvsim {

CmsMqtt::CmsMqtt(std::string url, std::string caFile, std::string clientId) {
  PahoOptions o;
  o.url = std::move(url);
  o.caFile = std::move(caFile);
  o.clientId = clientId.empty() ? "lumenvia_cms_" + randomHex(6) : std::move(clientId);
  o.autoReconnect = true;
  client_ = std::make_unique<PahoClient>(std::move(o));
  client_->onMessage = [this](const MqttMessage& m) {
    received_.push_back(m);
    if (onMessage) onMessage(received_.back());
  };
  client_->onConnectionLost = [this](const std::string&) { ready_ = false; };
  // A clean start forgets the subscription: renew it after every automatic reconnection.
  client_->onReconnected = [this] { subscribeAll({}); };
}

CmsMqtt::~CmsMqtt() = default;

void CmsMqtt::start(PahoClient::Done done) {
  client_->connect([this, done](bool ok, const std::string& error) {
    if (!ok) {
      if (done) done(false, error);
      return;
    }
    subscribeAll(done);
  });
}

void CmsMqtt::subscribeAll(PahoClient::Done done) {
  client_->subscribe(
      "#", 1,
      [this, done](bool ok, const std::string& error) {
        ready_ = ok;
        if (done) done(ok, error);
      },
      /*noLocal=*/true);
}

void CmsMqtt::publish(const std::string& topic, const std::string& payload, int qos,
                      bool retained, PahoClient::Done done) {
  MqttMessage m;
  m.topic = topic;
  m.payload = payload;
  m.qos = qos;
  m.retained = retained;
  m.receivedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  sent_.push_back(m);
  client_->publish(topic, payload, qos, retained, std::move(done));
}

void CmsMqtt::publishCommand(const std::string& code, nlohmann::json message,
                             PahoClient::Done done) {
  if (message.is_object() && !message.contains("sender")) message["sender"] = "cms";
  publish(code, message.dump(), 1, false, std::move(done));
}

std::string CmsMqtt::wrap(const std::string& code, nlohmann::json message, const char* action,
                          PahoClient::Done done) {
  nlohmann::json m = message;
  if (!(m.is_object() && m.contains("action"))) {
    m = nlohmann::json::object();
    m["action"] = action;
    m["data"] = std::move(message);
  }
  if (!m.contains("sync_id") || m["sync_id"].is_null())
    m["sync_id"] = "sim-" + std::to_string(++syncCounter_) + "-" + randomHex(3);
  std::string syncId = m["sync_id"].is_string() ? m["sync_id"].get<std::string>() : m["sync_id"].dump();
  publishCommand(code, std::move(m), std::move(done));
  return syncId;
}

std::string CmsMqtt::publishCampaign(const std::string& code, nlohmann::json message,
                                     PahoClient::Done done) {
  return wrap(code, std::move(message), "publish_campaign", std::move(done));
}

std::string CmsMqtt::publishPlaylist(const std::string& code, nlohmann::json message,
                                     PahoClient::Done done) {
  return wrap(code, std::move(message), "publish_playlist", std::move(done));
}

void CmsMqtt::publishSettings(const std::string& code, nlohmann::json settings,
                              PahoClient::Done done) {
  nlohmann::json m = nlohmann::json::object();
  m["action"] = "action_setup_player";
  m["settings"] = std::move(settings);
  publishCommand(code, std::move(m), std::move(done));
}

std::vector<MqttMessage> CmsMqtt::on(const std::string& topic) const {
  std::vector<MqttMessage> out;
  for (const auto& m : received_)
    if (m.topic == topic) out.push_back(m);
  return out;
}

std::vector<MqttMessage> CmsMqtt::actions(const std::string& code, const std::string& action,
                                          size_t from) const {
  std::vector<MqttMessage> out;
  for (size_t i = from; i < received_.size(); ++i) {
    const auto& m = received_[i];
    if (m.topic == code && m.action() == action) out.push_back(m);
  }
  return out;
}

std::optional<MqttMessage> CmsMqtt::findAction(const std::string& code, const std::string& action,
                                               size_t from) const {
  for (size_t i = from; i < received_.size(); ++i) {
    const auto& m = received_[i];
    if (m.topic == code && m.action() == action) return m;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> CmsMqtt::playerStatus(const std::string& code) const {
  const std::string topic = code + "/player_status";
  for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
    if (it->topic != topic) continue;
    auto j = it->json();
    if (j.is_discarded()) return std::nullopt;
    return j;
  }
  return std::nullopt;
}

bool CmsMqtt::isOnline(const std::string& code) const {
  auto s = playerStatus(code);
  return s && s->is_object() && s->value("status", "") == "online";
}

}  // namespace lvsim
