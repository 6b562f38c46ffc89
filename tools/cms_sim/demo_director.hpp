// The demo's CMS operator: pairs new screens by itself after some seconds and publishes a
// campaign file to each paired player once its "<code>/player_status" says "online" (once per
// player and run). Reports what happens as console lines.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "cms_sim/cms_stack.hpp"

namespace lvsim {

class DemoDirector {
 public:
  // campaignFile may be empty (nothing is published); autoPairAfterSec nullopt: no auto-pair.
  DemoDirector(CmsStack& stack, std::string campaignFile, std::optional<int> autoPairAfterSec);

  // Console lines ("[http] ...", "[mqtt] ...", "[cms] ...").
  std::function<void(const std::string&)> onLog;
  const std::set<std::string>& publishedTo() const { return published_; }

 private:
  void log(const std::string& line);
  void seen(const MqttMessage& m);

  CmsStack& stack_;
  std::string campaignFile_;
  std::set<std::string> published_;
};

}  // namespace lvsim
