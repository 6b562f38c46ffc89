// The page SDK bridge: how web content talks to the player.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

// What the player gives the page SDK; the player model fills every hook.
struct AppSdkEnvironment {
  std::function<std::string()> playerId;
  std::function<std::string()> playerName;
  std::function<std::string()> playerVersion;
  std::function<std::vector<std::string>()> tags;
  std::function<json()> location;  // {"lat", "lng", "src"} or null
  std::function<void(const ordered_json& message)> publish;  // keys keep their order
  std::function<bool()> isConnected;
  std::function<void()> stopCurrentCampaign;
  // True when the name fired at least one interactivity.
  std::function<bool(const std::string& name, const json& payload)> triggerInteractivity;
};

class AppSdkController {
 public:
  static AppSdkController& instance();
  std::optional<AppSdkEnvironment> environment;
  // Sends queued page messages and attribute reports while connected.
  void flush();
  void queueMessage(ordered_json message) { queued_.push_back(std::move(message)); }
  void queueAttributes(const std::string& instanceId, const json& attrs);

 private:
  std::vector<ordered_json> queued_;
};

}  // namespace lv
