// PENDING: minimal definitions of player-model methods that other parts of the model build
// (restrictions, rotation and on-demand play, the content-sync loop and page SDK hooks, signed
// device jobs). Each goes away when its real definition lands; keep only those nobody
// implements yet.
#include <iostream>

#include "models/compaign_model.hpp"
#include "services/mqtt_client_service.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

// PENDING (restrictions)
void MqttViewModel::_captureRestrictionContext(const json&) {}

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

// PENDING (rotation)
void MqttViewModel::_reannouncePlaying() {}

// PENDING (commands)
void MqttViewModel::_startContentSyncLoop() {}
void MqttViewModel::_wireAppSdk() {}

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
