#include "services/app_sdk.hpp"

namespace lv {

AppSdkController& AppSdkController::instance() {
  static AppSdkController c;
  return c;
}

void AppSdkController::queueAttributes(const std::string& instanceId, const json& attrs) {
  ordered_json report;
  report["action"] = "player_attributes";
  report["sender"] = "player";
  report["instance_id"] = instanceId;
  report["attrs"] = attrs;
  queued_.push_back(std::move(report));
}

void AppSdkController::flush() {
  if (!environment || !environment->isConnected || !environment->isConnected() || !environment->publish) return;
  auto pending = std::move(queued_);
  queued_.clear();
  for (auto& m : pending) environment->publish(m);
}

}  // namespace lv
