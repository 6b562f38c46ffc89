// Kiosk campaigns: interactive web campaigns scheduled over signage. The schedule intake
// keeps the last message; no kiosk campaign is shown until the kiosk runtime is installed.
#pragma once

#include <optional>
#include <string>

#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

class KioskCampaignService : public Notifier {
 public:
  static KioskCampaignService& instance();
  Future<void> restore();
  Future<void> handleMessage(const std::string& text);
  // Starts the service for the code; a second start with the same code changes nothing.
  void start(const std::string& playerCode);
  bool showing() const { return false; }
  // Asks the kiosk page to go back; true when a kiosk page took the request.
  bool requestBack() { return false; }
  bool started() const { return started_; }
  int startCount() const { return starts_; }
  const std::string& playerCode() const { return playerCode_; }

 private:
  std::optional<std::string> lastMessage_;
  std::string playerCode_;
  bool started_ = false;
  int starts_ = 0;
};

}  // namespace lv
