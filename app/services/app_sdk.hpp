// The page SDK bridge: how web content talks to the player.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

struct AppSdkEnvironment {
  std::function<std::optional<std::string>()> playerId;
  std::function<std::optional<std::string>()> playerName;
  std::function<std::string()> playerVersion;
  std::function<std::vector<std::string>()> tags;
  std::function<json()> location;
  std::function<void(const std::string&)> publish;
  std::function<bool()> isConnected;
  std::function<void()> stopCurrentCampaign;
  std::function<int(const std::string&)> triggerInteractivity;
};

class AppSdkController {
 public:
  static AppSdkController& instance();
  std::optional<AppSdkEnvironment> environment;
  // Sends queued page messages and attribute reports while connected.
  void flush();
  void queueMessage(const std::string& text) { queued_.push_back(text); }
  void queueAttributes(const std::string& instanceId, const json& attrs);

 private:
  std::vector<std::string> queued_;
};

}  // namespace lv
