#include "view_models/system_apply_settings_vm.hpp"

#include "platform/process_runner.hpp"

namespace lv {

Task<std::string> DeviceSettingsViewModel::rebootDeviceForLinux() {
  std::vector<std::string> argv = {"systemctl", "--no-ask-password", "reboot"};
  ProcessResult r = co_await runProcess(argv, Millis(15000));
  if (r.ok()) co_return std::string("Reboot command executed successfully");
  co_return "Error: " + (r.stderrText.empty() ? r.error : r.stderrText);
}

}  // namespace lv
