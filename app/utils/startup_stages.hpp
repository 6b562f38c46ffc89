// Where start-up time goes: each stage mark writes one "Startup" line to the debug log,
// "<stage>: <ms> ms after process start", counted from the kernel's start time of this process
// (so library loading before main counts too).
#pragma once

#include <string>

namespace lv {

// Milliseconds since the kernel started this process (10 ms steps of the kernel's clock).
double millisSinceProcessStart();
void markStartupStage(const std::string& stage);

// Where the time between a content message and its first frame goes: "Publish" lines,
// "<stage>: <ms> ms after the message arrived". beginContentStages starts the count (at the
// message's arrival); marks after endContentStages, or before any begin, write nothing.
void beginContentStages(double arrivedMs);
bool contentStagesRunning();
void markContentStage(const std::string& stage);
void endContentStages(const std::string& stage);
// The clock the content stages count on (milliseconds, monotonic).
double contentStageClockMs();

}  // namespace lv
