#include "utils/web_stall_policy.hpp"

namespace lv {

const char* webStallActionName(WebStallAction action) {
  switch (action) {
    case WebStallAction::none: return "none";
    case WebStallAction::reload: return "reload";
    case WebStallAction::restartPlayer: return "restartPlayer";
    case WebStallAction::reboot: return "reboot";
  }
  return "none";
}

WebStallAction WebStallPolicy::sample(const std::optional<std::string>& signature, std::optional<WallTime> rebootAt,
                                      std::optional<WallTime> restartAt, WallTime now, bool visible) {
  if (!since) since = now;
  bool moving = signature && (!visible || signature != lastSignature);
  if (moving) {
    lastSignature = signature;
    since = now;
    reloaded = false;
    return WebStallAction::none;
  }
  if (now - *since < stallTime_) return WebStallAction::none;

  since = now;
  if (lastReload && now - *lastReload < reloadWindow_) {
    if (!restartAt || now - *restartAt >= restartSpacing_) return WebStallAction::restartPlayer;
    if (!rebootAt || now - *rebootAt >= rebootSpacing_) return WebStallAction::reboot;
  }
  lastReload = now;
  reloaded = true;
  return WebStallAction::reload;
}

}  // namespace lv
