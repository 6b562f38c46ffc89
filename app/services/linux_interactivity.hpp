// Interactivity triggers: the trigger list from the CMS and the key, tap and local-API sources.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

class LinuxInteractivity : public Notifier {
 public:
  static LinuxInteractivity& instance();
  // Records input activity; true when a trigger fired and does not let the key travel on.
  bool key(const std::string& keyLabel);
  // Validates and installs the trigger list; throws std::invalid_argument with the format error.
  Future<bool> replace(const json& entries);
  Future<bool> prepareMedia();
  bool activate(const std::string& id, const std::string& source = "on_demand");
  int triggerLocalApi(const std::string& name);
  // Starts the engine once; later calls return the same future.
  Future<void> start();
  // Ends the trigger on screen unless it is drawn over signage (a kiosk campaign took over).
  void yieldToKiosk();

  // Hooks wired by device management.
  std::function<Future<void>(const std::string& message, const std::string& level)> onLog;
  std::function<bool()> kioskShowing;
  std::function<bool(const json& item)> allowed;  // may this trigger item play now

  bool overlay = false;
  std::optional<json> current;
  const json& entries() const { return entries_; }

 private:
  json entries_ = json::array();
  long long generation_ = 0;
  std::optional<Future<void>> started_;
};

}  // namespace lv
