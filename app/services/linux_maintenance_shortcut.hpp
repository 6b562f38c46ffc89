// The maintenance console shortcut on the hardware keyboard: Ctrl+Alt+M, or the access code
// typed without other keys in between (at most 2 s between two keys, the presses spanning at
// least 150 ms), opens the package's maintenance console. Digits typed while web content takes
// typed text (a field of a kiosk form) are that content's, not a code.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/task.hpp"

namespace lv {

class LinuxMaintenanceShortcut {
 public:
  static constexpr const char* kConsoleProgram = "/usr/bin/lumenvia-maintenance";
  static constexpr int64_t kSilenceMicros = 2'000'000;
  static constexpr int64_t kShortestCodeMicros = 150'000;

  LinuxMaintenanceShortcut();
  ~LinuxMaintenanceShortcut() { dispose(); }
  LinuxMaintenanceShortcut(const LinuxMaintenanceShortcut&) = delete;
  LinuxMaintenanceShortcut& operator=(const LinuxMaintenanceShortcut&) = delete;

  std::function<Future<void>()> consoleOpener;  // default: _openConsole
  std::function<int64_t()> clock;               // monotonic microseconds
  std::string accessCode;                       // default: the maintenanceAccessCode setting
  std::function<bool()> typingIntoContent;      // default: editable web content has the focus

  // Adds the key handler to the hardware keyboard once; dispose() removes it.
  void attach();
  void dispose();
  bool attached() const { return attached_; }

  // The hardware-keyboard handler: true when the event fired the shortcut (it goes no further).
  bool onKey(const GdkEventKey& event);
  bool key(const std::string& label, bool modifier, bool direct);

  // Starts the console detached when it is installed; otherwise nothing.
  static Future<void> _openConsole();

 private:
  Task<void> openOnce();

  std::string typed_;
  std::vector<int64_t> pressTimes_;
  std::optional<int64_t> lastKeyTime_;
  bool opening_ = false;
  bool attached_ = false;
  int handlerId_ = 0;
};

}  // namespace lv
