// The maintenance console shortcut on the hardware keyboard.
#pragma once

namespace lv {

class LinuxMaintenanceShortcut {
 public:
  ~LinuxMaintenanceShortcut() { dispose(); }
  void attach() { attached_ = true; }
  void dispose() { attached_ = false; }
  bool attached() const { return attached_; }

 private:
  bool attached_ = false;
};

}  // namespace lv
