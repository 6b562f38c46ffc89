// Where start-up time goes: each stage mark writes one "Startup" line to the debug log,
// "<stage>: <ms> ms after process start", counted from the kernel's start time of this process
// (so library loading before main counts too).
#pragma once

#include <string>

namespace lv {

// Milliseconds since the kernel started this process (10 ms steps of the kernel's clock).
double millisSinceProcessStart();
void markStartupStage(const std::string& stage);

}  // namespace lv
