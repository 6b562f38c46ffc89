// The debug log: one time-stamped, tagged line per call appended to "lumenvia_debug.log" in
// the application-support folder, all calls of the process in call order. Never throws; the
// returned future never fails. Moved to ".previous" once it reaches 8 MiB.
#pragma once

#include <string>

#include "core/task.hpp"

namespace lv {

Future<void> debugLog(const std::string& tag, const std::string& message);

// The log file's path for the current paths.
std::string debugLogPath();
// Tests: forget the size estimate (as at a process start).
void resetDebugLogForTests();

}  // namespace lv
