// PENDING: minimal definitions of player-model methods that other parts of the model build
// (device-management jobs). Each goes away when its real definition lands; keep only those
// nobody implements yet.
#include <iostream>

#include "view_models/mqtt_view_model.hpp"

namespace lv {

// PENDING (device management)
Task<void> MqttViewModel::_handleLinuxNetworkCommand(json) {
  std::cout << "MQTT_LOGS:: linux_network_v1: network jobs are not available yet" << std::endl;
  co_return;
}

// PENDING (device management)
Task<void> MqttViewModel::_handleLinuxOtaCommand(json) {
  std::cout << "MQTT_LOGS:: linux_ota_v1: player updates are not available yet" << std::endl;
  co_return;
}

}  // namespace lv
