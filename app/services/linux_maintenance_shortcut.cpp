#include "services/linux_maintenance_shortcut.hpp"

#include <iostream>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "platform/hardware_keyboard.hpp"
#include "platform/process_runner.hpp"
#include "platform/web_editable_focus.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
bool isOneDigit(const std::string& label) { return label.size() == 1 && label[0] >= '0' && label[0] <= '9'; }
}  // namespace

LinuxMaintenanceShortcut::LinuxMaintenanceShortcut()
    : consoleOpener(&LinuxMaintenanceShortcut::_openConsole),
      clock([] { return Clock::instance().monotonicMicros(); }),
      accessCode(maintenanceAccessCode()),
      typingIntoContent(editableWebContentFocused) {}

void LinuxMaintenanceShortcut::attach() {
  if (attached_) return;
  handlerId_ = HardwareKeyboard::addHandler([this](const GdkEventKey& event) { return onKey(event); });
  attached_ = true;
}

void LinuxMaintenanceShortcut::dispose() {
  if (!attached_) return;
  HardwareKeyboard::removeHandler(handlerId_);
  attached_ = false;
}

bool LinuxMaintenanceShortcut::onKey(const GdkEventKey& event) {
  if (event.type != GDK_KEY_PRESS) return false;
  const guint state = event.state;
  const bool ctrl = state & GDK_CONTROL_MASK;
  const bool alt = state & GDK_MOD1_MASK;
  const bool direct = ctrl && alt && (event.keyval == GDK_KEY_m || event.keyval == GDK_KEY_M);
  const bool modifier = ctrl || alt || (state & (GDK_META_MASK | GDK_SUPER_MASK | GDK_SHIFT_MASK));
  return key(logicalKeyLabel(event.keyval), modifier, direct);
}

bool LinuxMaintenanceShortcut::key(const std::string& label, bool modifier, bool direct) {
  const int64_t now = clock();
  if (!lastKeyTime_ || now - *lastKeyTime_ > kSilenceMicros) {
    typed_.clear();
    pressTimes_.clear();
  }
  lastKeyTime_ = now;
  const size_t kept = accessCode.size();
  if (modifier || !isOneDigit(label) || (!direct && typingIntoContent && typingIntoContent())) {
    typed_.clear();
    pressTimes_.clear();
  } else {
    typed_ += label;
    pressTimes_.push_back(now);
    if (typed_.size() > kept) typed_.erase(0, typed_.size() - kept);
    if (pressTimes_.size() > kept) pressTimes_.erase(pressTimes_.begin(), pressTimes_.end() - kept);
  }
  if (!direct) {
    if (accessCode.empty() || typed_ != accessCode) return false;
    if (now - pressTimes_.front() < kShortestCodeMicros) return false;
  }
  typed_.clear();
  pressTimes_.clear();
  if (!opening_) spawn(openOnce(), "LinuxMaintenanceShortcut::openOnce");
  return true;
}

Task<void> LinuxMaintenanceShortcut::openOnce() {
  opening_ = true;
  try {
    co_await consoleOpener();
  } catch (const std::exception& e) {
    std::cout << "Maintenance console did not start: " << e.what() << std::endl;
  }
  opening_ = false;
}

Future<void> LinuxMaintenanceShortcut::_openConsole() {
  if (!fileExists(kConsoleProgram)) return readyFuture();
  std::string error;
  if (!startDetached({kConsoleProgram}, error)) throw std::runtime_error(error);
  return readyFuture();
}

}  // namespace lv
