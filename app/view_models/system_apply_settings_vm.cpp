#include "view_models/system_apply_settings_vm.hpp"

#include <iostream>

#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"

namespace lv {

Task<std::string> DeviceSettingsViewModel::rebootDeviceForLinux() {
  std::cout << "Attempting to restart the device..." << std::endl;
  std::vector<std::string> argv = {"systemctl", "--no-ask-password", "reboot"};
  Preferences::instance().flush();  // what the player stored outlives the reboot
  ProcessResult r = co_await runProcess(argv, Millis(15000));
  std::cout << "Exit code: " << r.exitCode << std::endl;
  std::cout << "Stdout: " << r.stdoutText << std::endl;
  std::cout << "Stderr: " << r.stderrText << std::endl;
  if (r.ok()) co_return std::string("Reboot command executed successfully");
  co_return "Error: " + (r.stderrText.empty() ? r.error : r.stderrText);
}

}  // namespace lv
