// Runs device commands for the dispatcher.
#pragma once

#include <string>

#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

class DeviceSettingsViewModel : public Notifier {
 public:
  // "Reboot command executed successfully", or "Error: " and the standard error. Never fails.
  Task<std::string> rebootDeviceForLinux();
};

}  // namespace lv
