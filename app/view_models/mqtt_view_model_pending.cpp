// PENDING: minimal definitions of player-model methods that other parts of the model build
// (command dispatch, content intake, restrictions, rotation, device and service commands).
// Each goes away when its real definition lands; keep only those nobody implements yet.
#include "models/compaign_model.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

// PENDING (dispatch): messages on the command path are ignored.
Task<void> MqttViewModel::_handleIncomingMessage(std::string) { co_return; }

// PENDING (dispatch)
void MqttViewModel::_updateMessage() { notifyListeners(); }

// PENDING (dispatch): nothing is acknowledged.
void MqttViewModel::_sendContentSynced(const json&, const std::optional<std::string>&, bool) {}

// PENDING (intake)
void MqttViewModel::_adoptPlayerTagsFromCampaigns(const std::shared_ptr<CampaignResponse>&) {}

// PENDING (intake): stored content is shown without a download.
Task<void> MqttViewModel::_startDownloadingForCampaign() { co_return; }
Task<void> MqttViewModel::_startDownloadingForPlaylist() { co_return; }

// PENDING (restrictions)
void MqttViewModel::_captureRestrictionContext(const json&) {}

// PENDING (rotation)
void MqttViewModel::_selectCompositionCampaignIndexIfPresent() {}
void MqttViewModel::_reannouncePlaying() {}

// PENDING (commands)
void MqttViewModel::_startContentSyncLoop() {}
void MqttViewModel::_wireAppSdk() {}

}  // namespace lv
