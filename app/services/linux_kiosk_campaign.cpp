#include "services/linux_kiosk_campaign.hpp"

#include "core/json.hpp"
#include "utils/debug_log.hpp"

namespace lv {

KioskCampaignService& KioskCampaignService::instance() {
  static KioskCampaignService k;
  return k;
}

Future<void> KioskCampaignService::restore() { return readyFuture(); }

Future<void> KioskCampaignService::handleMessage(const std::string& text) {
  if (lastMessage_ && *lastMessage_ == text) return readyFuture();
  auto v = parseJson(text);
  if (!v || !v->is_object()) {
    debugLog("Kiosk", "ignored an unreadable kiosk message");
    return readyFuture();
  }
  lastMessage_ = text;
  notifyListeners();
  return readyFuture();
}

void KioskCampaignService::start(const std::string& playerCode) {
  if (started_ && playerCode_ == playerCode) return;  // already running for this code
  playerCode_ = playerCode;
  started_ = true;
  ++starts_;
}

}  // namespace lv
