// The CMS on the broker: publishes commands on a player's topic "<code>" and records every
// message that others publish (the players' acknowledgements, logs, device records and their
// retained "<code>/player_status"). It subscribes "#" without its own echoes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cms_sim/paho_client.hpp"

namespace lvsim {

class CmsMqtt {
 public:
  CmsMqtt(std::string url, std::string caFile, std::string clientId = {});
  ~CmsMqtt();

  // Connects and subscribes; done(true) once messages are being recorded.
  void start(PahoClient::Done done = {});
  bool ready() const { return ready_; }
  PahoClient& client() { return *client_; }

  // ---- commands (QoS 1, not retained, on "<code>"); "sender": "cms" is added when missing
  void publishCommand(const std::string& code, nlohmann::json message, PahoClient::Done done = {});
  // message: a whole "publish_campaign" message, or only its "data". Adds a "sync_id" when
  // missing and returns it.
  std::string publishCampaign(const std::string& code, nlohmann::json message,
                              PahoClient::Done done = {});
  std::string publishPlaylist(const std::string& code, nlohmann::json message,
                              PahoClient::Done done = {});
  // {"action": "action_setup_player", "settings": settings}
  void publishSettings(const std::string& code, nlohmann::json settings, PahoClient::Done done = {});
  void publish(const std::string& topic, const std::string& payload, int qos = 1,
               bool retained = false, PahoClient::Done done = {});

  // ---- what others published, in arrival order
  const std::deque<MqttMessage>& received() const { return received_; }
  std::vector<MqttMessage> on(const std::string& topic) const;
  // Messages on "<code>" whose "action" equals action, from index `from` of received().
  std::vector<MqttMessage> actions(const std::string& code, const std::string& action,
                                   size_t from = 0) const;
  std::optional<MqttMessage> findAction(const std::string& code, const std::string& action,
                                        size_t from = 0) const;
  // The latest record on "<code>/player_status", decoded.
  std::optional<nlohmann::json> playerStatus(const std::string& code) const;
  bool isOnline(const std::string& code) const;
  // Index to pass as `from` to look only at later messages.
  size_t mark() const { return received_.size(); }
  void clear() { received_.clear(); }
  // What the CMS itself published, in order.
  const std::vector<MqttMessage>& sent() const { return sent_; }

  // Called for every recorded message (after it is recorded).
  std::function<void(const MqttMessage&)> onMessage;

 private:
  std::string wrap(const std::string& code, nlohmann::json message, const char* action,
                   PahoClient::Done done);
  void subscribeAll(PahoClient::Done done);

  std::unique_ptr<PahoClient> client_;
  std::deque<MqttMessage> received_;
  std::vector<MqttMessage> sent_;
  bool ready_ = false;
  int syncCounter_ = 0;
};

}  // namespace lvsim
