#include "view_models/rotation_schedule.hpp"

#include <chrono>
#include <vector>

#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {

const char* const kWeekdayNames[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// The first `count` ':'-separated parts of text as whole numbers.
std::optional<std::vector<long long>> clockFields(const std::string& text, size_t count) {
  std::vector<std::string> parts = splitText(text, ':');
  if (parts.size() < count) return std::nullopt;
  std::vector<long long> fields;
  for (size_t i = 0; i < count; ++i) {
    auto v = parseStrictInt(parts[i]);
    if (!v) return std::nullopt;
    fields.push_back(*v);
  }
  return fields;
}

// Whether `at` lies in (from, to], or, across midnight, in (from, end of day] or [start, to].
bool inHalfOpenWindow(long long from, long long to, long long at) {
  if (from < to) return at > from && at <= to;
  if (from > to) return at > from || at <= to;
  return false;
}

}  // namespace

bool periodDateInRange(WallTime start, WallTime end, WallTime now) {
  return now > start && now < end + std::chrono::seconds(86400);
}

std::optional<WallTime> campaignPeriodDate(const std::string& text) { return parseIsoDateTime(text); }

bool campaignTimeInRange(const std::string& from, const std::string& to, WallTime now) {
  auto f = clockFields(from, 2);
  auto t = clockFields(to, 2);
  if (!f || !t) return false;
  LocalParts p = localParts(now);
  long long minute = p.hour * 60LL + p.minute;
  return inHalfOpenWindow((*f)[0] * 60 + (*f)[1], (*t)[0] * 60 + (*t)[1], minute);
}

bool campaignDayAllowed(const Days& days, WallTime now) {
  const OptBool* flags[7] = {&days.sunday,   &days.monday, &days.tuesday, &days.wednesday,
                             &days.thursday, &days.friday, &days.saturday};
  return flags[localParts(now).weekday]->value_or(false);
}

bool playlistTimeInRange(const std::string& from, const std::string& to, WallTime now) {
  auto f = clockFields(from, 3);
  auto t = clockFields(to, 3);
  if (!f || !t) return false;
  LocalParts p = localParts(now);
  long long second = p.hour * 3600LL + p.minute * 60LL + p.second;
  auto secondOf = [](const std::vector<long long>& v) { return v[0] * 3600 + v[1] * 60 + v[2]; };
  return inHalfOpenWindow(secondOf(*f), secondOf(*t), second);
}

bool playlistDayAllowed(const json& days, WallTime date) {
  if (!days.is_object()) return false;
  auto it = days.find(kWeekdayNames[localParts(date).weekday]);
  return it != days.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace lv

namespace lv {

bool playlistPeriodHolds(const play_list_model::Period& period, WallTime now) {
  return periodDateInRange(period.date.start.instant, period.date.end.instant, now) &&
         playlistDayAllowed(period.days.toJson(), now) && playlistTimeInRange(period.time.from, period.time.to, now);
}

bool playlistScheduleHolds(const play_list_model::SchedulePlaylist& schedule, WallTime now) {
  if (schedule.always_play) return true;
  return schedule.period && playlistPeriodHolds(*schedule.period, now);
}

}  // namespace lv
