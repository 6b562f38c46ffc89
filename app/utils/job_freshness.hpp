// Signed job commands from the CMS (update and network jobs) carry the time they were issued
// ("issued"). A command is carried out only while it is fresh and never when it was issued
// before the last accepted one of its kind, so that a recorded command cannot be played back
// to the device later: its signature alone would still verify.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// How old an issued command may be, and how far ahead of the device's clock it may lie.
inline constexpr std::chrono::hours kJobFreshness{24};
inline constexpr std::chrono::hours kJobClockSkew{1};

// The instant of an "issued" value: Unix seconds (milliseconds when the number is that large)
// as a JSON number or decimal text, or an ISO-8601 date-time. None when it reads as neither.
std::optional<WallTime> jobIssuedAt(const json& issued);

// None when the command may run; else why not: "issued_missing", "issued_expired",
// "issued_in_future" or "issued_before_last_job".
std::optional<std::string> staleJobReason(const json& payload, WallTime now, std::optional<WallTime> lastAccepted);

}  // namespace lv
