#pragma once

#include <string>

namespace lv {

enum class MqttState {
  initial,
  failure,
  noContent,
  campaignScreen,
  connectionScreen,
  noInternet,
  downloading,
  pairedScreen,
  playlistScreen,
};

// "MqttState." followed by the value's name.
std::string mqttStateText(MqttState s);

}  // namespace lv
