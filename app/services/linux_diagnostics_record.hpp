// The pieces of a diagnostics record: the "player_logs" JSON object, the watchdog texts that
// only go to the debug log, and the journal crash markers.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

struct DiagnosticsDetails;

inline constexpr const char* kDiagnosticsAppVersion = "v103";

// The record, keys in wire order: "action", "log" (first 1,000 characters), "type", "sender",
// "name", "date_time" (UTC), then the incident keys when an incident is given.
ordered_json buildDiagnosticsRecord(const std::string& message, const std::string& type,
                                    const DiagnosticsDetails& details, WallTime at, int processId);

// "2026-12-14T10:33:51.123Z", or "2026-12-14T10:33:51.123456Z" when the microseconds are not zero.
std::string isoUtcWithMicros(WallTime t);

// True when the trimmed text begins with a known watchdog text.
bool matchesWatchdogPattern(const std::string& text);

// True when a journal exit message shows a crash: a core dump or death by KILL, SEGV or ABRT.
bool isCrashExitMessage(const std::string& text);

}  // namespace lv
