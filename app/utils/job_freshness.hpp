// Signed job commands from the CMS (update and network jobs) may carry the time they were issued
// ("issued"). A command issued before the last accepted one of its kind is never carried out, so
// that a recorded command cannot be played back to the device later (its signature alone would
// still verify) and an older update cannot roll a newer one back. The device's own clock is not
// consulted: a player without a battery-backed clock, or one that was off for a while, would
// otherwise refuse every job until it had the time again.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// The instant of an "issued" value: a Unix time in seconds, milliseconds, microseconds or
// nanoseconds (told apart by size) as a JSON number or decimal text, or an ISO-8601 date-time.
// None when it reads as neither.
std::optional<WallTime> jobIssuedAt(const json& issued);

// None when the command may run; else why not: "issued_before_last_job". A command without a
// readable "issued" is judged by its signature alone.
std::optional<std::string> staleJobReason(const json& payload, std::optional<WallTime> lastAccepted);

// Whether an issued time may stand as the last accepted one: a time far in the future is a
// misread value, and would refuse every later command of its kind.
bool plausibleJobIssue(WallTime issued);

// The readable "issued" of a command, or none.
std::optional<WallTime> jobIssuedAtOf(const json& payload);

}  // namespace lv
