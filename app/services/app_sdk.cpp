#include "services/app_sdk.hpp"

namespace lv {

AppSdkController& AppSdkController::instance() {
  static AppSdkController c;
  return c;
}

void AppSdkController::queueAttributes(const std::string& instanceId, const json& attrs) {
  json m = {{"action", "player_attributes"}, {"sender", "player"}, {"instance_id", instanceId}, {"attrs", attrs}};
  queued_.push_back(m.dump());
}

void AppSdkController::flush() {
  if (!environment || !environment->isConnected || !environment->isConnected() || !environment->publish) return;
  auto pending = std::move(queued_);
  queued_.clear();
  for (auto& m : pending) environment->publish(m);
}

}  // namespace lv
