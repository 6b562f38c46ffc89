#include "utils/mqtt_state.hpp"

namespace lv {

std::string mqttStateText(MqttState s) {
  switch (s) {
    case MqttState::initial: return "MqttState.initial";
    case MqttState::failure: return "MqttState.failure";
    case MqttState::noContent: return "MqttState.noContent";
    case MqttState::campaignScreen: return "MqttState.campaignScreen";
    case MqttState::connectionScreen: return "MqttState.connectionScreen";
    case MqttState::noInternet: return "MqttState.noInternet";
    case MqttState::downloading: return "MqttState.downloading";
    case MqttState::pairedScreen: return "MqttState.pairedScreen";
    case MqttState::playlistScreen: return "MqttState.playlistScreen";
  }
  return "MqttState.unknown";
}

}  // namespace lv
