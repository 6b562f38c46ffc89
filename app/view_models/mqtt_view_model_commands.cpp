// PLACEHOLDER: the dispatcher's device and service command branches. This file is to be
// replaced whole by the device and service commands (with the content-sync loop and the page
// SDK hooks); until then the device commands only say that they are not handled, and the
// service hand-overs pass the command's "data" on.
#include <iostream>

#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "services/proof_screenshots.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {
json dataOf(const json& message) {
  auto it = message.find("data");
  return it == message.end() ? json() : *it;
}
void notHandled(const char* action) {
  std::cout << "MQTT_LOGS:: " << action << " is not handled by this build yet" << std::endl;
}
}  // namespace

// PLACEHOLDER
Task<void> MqttViewModel::_handleSendLogs(json) {
  notHandled("action_send_logs");
  co_return;
}

// PLACEHOLDER
Task<void> MqttViewModel::_handleReboot(json) {
  notHandled("action_reboot");
  co_return;
}

// PLACEHOLDER
Task<void> MqttViewModel::_handleSetupPlayer(json) {
  notHandled("action_setup_player");
  co_return;
}

// PLACEHOLDER
Task<void> MqttViewModel::_handleDeletePlayer(json) {
  notHandled("action_delete");
  co_return;
}

// PLACEHOLDER (hand-over)
void MqttViewModel::_handleCaptureProofScreenshot(const json& message) {
  (void)ProofScreenshots::instance().takeNow(dataOf(message));
}

// PLACEHOLDER (hand-over)
void MqttViewModel::_handleProofScreenshotSchedule(const json& message) {
  (void)ProofScreenshots::instance().applySchedule(dataOf(message));
}

// PLACEHOLDER (hand-over)
Task<void> MqttViewModel::_handleUpdatePlayerAttributes(json message) {
  co_await PlayerAttributes::instance().load();
  PlayerAttributes::instance().applyFromCms(dataOf(message));
}

// PLACEHOLDER (hand-over)
void MqttViewModel::_handlePublishPlayerPlugins(const json& message) { LinuxPlugins::instance().update(dataOf(message)); }

// PLACEHOLDER (hand-over)
void MqttViewModel::_handleRequestNowPlaying() {
  if (lastNowPlaying) _publishNowPlaying(*lastNowPlaying, false);
}

}  // namespace lv
