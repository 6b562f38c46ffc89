// PENDING: minimal definitions of player-model methods that other parts of the model build
// (construction and session wiring, device-management hooks, rotation and on-demand play).
// Each goes away when its real definition lands; keep only those nobody implements yet.
#include <iostream>

#include "models/compaign_model.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_remote_view.hpp"
#include "services/linux_telemetry.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/constants.hpp"
#include "utils/debug_log.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/system_apply_settings_vm.hpp"

namespace lv {

// PENDING (rotation and on-demand play): the on-demand state.
class OnDemandState {};

// PENDING (construction): installs the model into the transport; starts no chains.
MqttViewModel::MqttViewModel(MqttClientService& s)
    : service(s),
      remoteView(std::make_unique<LinuxRemoteView>()),
      telemetry(std::make_unique<LinuxTelemetry>()),
      deviceSettings(std::make_unique<DeviceSettingsViewModel>()),
      deviceInfo(deviceInfoMap()),
      onDemand(std::make_unique<OnDemandState>()),
      lastWatchdogTick(Clock::instance().now()),
      lastStatusRepublish(Clock::instance().now()),
      lastContentRequest(Clock::instance().now()) {
  service.lastMessage.addListener([this] { _updateMessage(); });
  service.onMessage = [this](const std::string& payload) { spawn(_handleIncomingMessage(payload), "command message"); };
  service.onKioskMessage = [](const std::string& payload) { (void)KioskCampaignService::instance().handleMessage(payload); };
}

MqttViewModel::~MqttViewModel() = default;

// PENDING (construction)
void MqttViewModel::setState(MqttState s) { state = s; }

// PENDING (construction)
void MqttViewModel::_debugLog(const std::string& message) { (void)debugLog("MqttViewModel", message); }

// PENDING (rotation): index choice on new content.
void MqttViewModel::_selectCompositionCampaignIndexIfPresent() {
  if (!campaigns || !campaigns->data || !campaigns->data->playerCampaigns) return;
  const CampaignList& list = *campaigns->data->playerCampaigns;
  if (list.empty()) return;
  if (campaignIndex >= static_cast<int>(list.size())) campaignIndex = 0;
  if (list[campaignIndex] && _campaignIsPlayable(*list[campaignIndex])) return;
  for (size_t k = 1; k < list.size(); ++k) {
    size_t j = (campaignIndex + k) % list.size();
    if (list[j] && _campaignIsPlayable(*list[j])) {
      campaignIndex = static_cast<int>(j);
      return;
    }
  }
}

// PENDING (rotation): without on-demand play, campaigns for on-demand play only never play.
bool MqttViewModel::_campaignIsPlayable(const Campaign& campaign) {
  return campaign.is_paused != true && !campaign.isOnDemand();
}

// PENDING (rotation)
Task<void> MqttViewModel::_playOnDemand(json) {
  std::cout << "MQTT_LOGS:: play_on_demand: on-demand play is not available yet" << std::endl;
  co_return;
}

// PENDING (rotation)
void MqttViewModel::_stopOnDemand() {}

// PENDING (rotation)
void MqttViewModel::_publishNowPlaying(const json& record, bool) {
  if (!playerCode.empty()) service.publish(playerCode, record.dump(), MqttQos::atMostOnce, false);
}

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
