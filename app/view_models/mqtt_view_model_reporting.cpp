// Reporting hooks of the player model: the screen capture for proof screenshots and the end of
// the legacy remote view.
#include <iostream>

#include "services/linux_screen_capture.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

Task<std::optional<std::string>> MqttViewModel::_captureScreenshotForLinux() {
  co_return co_await captureLinuxScreen();
}

void MqttViewModel::_stopRemoteView() {
  if (remoteViewFrameTimer) {
    remoteViewFrameTimer->cancel();
    remoteViewFrameTimer.reset();
  }
  remoteViewRunning = false;
  std::cout << "MQTT_LOGS:: Remote view stopped" << std::endl;
}

}  // namespace lv
