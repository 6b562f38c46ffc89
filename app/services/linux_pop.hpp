// Proof of play: counts finished plays and delivers them to the CMS.
#pragma once

#include <functional>
#include <string>

#include "core/task.hpp"

namespace lv {

struct PopPlay {
  std::string contentId;
  std::string startedAt;
  double durationSec = 0;
  std::string status;
  std::string reason;
  bool userTouched = false;
  std::string campaignId;
  std::string zoneId;
};

class LinuxPop {
 public:
  static LinuxPop& instance();
  // Takes the hooks; a second start with the same code starts nothing again.
  Future<void> start(std::function<bool()> isConnected, const std::string& playerCode,
                     std::function<void(const std::string&)> publish);
  void record(const PopPlay& play);
  const std::string& playerCode() const { return playerCode_; }
  int startCount() const { return starts_; }

 private:
  std::function<bool()> isConnected_;
  std::function<void(const std::string&)> publish_;
  std::string playerCode_;
  int starts_ = 0;
};

}  // namespace lv
