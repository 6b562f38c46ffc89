// The calendar tests of the content rotation: campaign and playlist periods (date range, week
// days, daily time window) in the device's local time.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/play_list_model.hpp"

namespace lv {

// Date range of a period: after the start and before the end of the end's day.
bool periodDateInRange(WallTime start, WallTime end, WallTime now);
// A campaign date text ("2025-03-01" or a date-time); nullopt when unreadable.
std::optional<WallTime> campaignPeriodDate(const std::string& text);

// Campaign window "HH:mm" to "HH:mm", minute-granular: from the minute after "from" through the
// minute "to". A window whose "from" is later than its "to" runs across midnight; equal ends
// never hold. Texts without two ':'-separated whole numbers never hold.
bool campaignTimeInRange(const std::string& from, const std::string& to, WallTime now);
// The weekday flag of now; an absent flag counts as false.
bool campaignDayAllowed(const Days& days, WallTime now);

// Playlist window "HH:mm:ss" to "HH:mm:ss", second-granular: from the second after "from"
// through the second "to"; across midnight when "from" is later than "to". Texts without
// three ':'-separated whole numbers never hold.
bool playlistTimeInRange(const std::string& from, const std::string& to, WallTime now);
// The weekday flag ("monday" .. "sunday") of date in a days object; absent or not true: false.
bool playlistDayAllowed(const json& days, WallTime date);
// A playlist or medium period: its date range, today's weekday flag and its daily window all hold.
bool playlistPeriodHolds(const play_list_model::Period& period, WallTime now);
// A playlist or medium schedule: "always_play", or a period that holds now (none: never).
bool playlistScheduleHolds(const play_list_model::SchedulePlaylist& schedule, WallTime now);

}  // namespace lv
