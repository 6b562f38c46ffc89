// The flight window of an advertising slot (UTC dates and times of day) and the schedule gate
// every media item passes before it plays.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/text.hpp"
#include "core/time_format.hpp"
#include "models/compaign_ads.hpp"

namespace lv {

namespace {

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr long long kDaysPer400Years = 146097;

// The UTC date of an ISO-8601 date-time text. The time type covers only a few centuries, so a
// far year is read in the 400-year cycle of the same calendar and moved back afterwards.
std::optional<UtcDate> utcDateOfDateTime(const std::string& text) {
  long long shiftCycles = 0;
  std::string t = text;
  if (auto year = t.size() >= 4 ? parseStrictInt(t.substr(0, 4)) : std::nullopt;
      year && std::isdigit(static_cast<unsigned char>(t[0]))) {
    long long near = 1800 + ((*year - 1800) % 400 + 400) % 400;  // 1800..2199 stay as they are
    shiftCycles = (*year - near) / 400;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04lld", near);
    t.replace(0, 4, buf);
  }
  std::optional<WallTime> parsed = parseIsoDateTime(t);
  if (!parsed) return std::nullopt;
  UtcDate d = UtcDate::of(*parsed);
  d.days += shiftCycles * kDaysPer400Years;
  return d;
}

std::string yesNo(const std::optional<bool>& v) { return v ? (*v ? "yes" : "no") : "n/a"; }
std::string trueFalse(bool v) { return v ? "true" : "false"; }

}  // namespace

UtcDate UtcDate::of(WallTime t) {
  LocalParts p = utcParts(t);
  return fromCivil(p.year, p.month, p.day);
}

UtcDate UtcDate::fromCivil(long long year, long long month, long long day) {
  long long m0 = month - 1;
  long long carry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  return UtcDate{daysFromCivil(year + carry, m0 - carry * 12 + 1, 1) + day - 1};
}

WallTime UtcDate::midnight() const { return WallTime(std::chrono::seconds(days * 86400)); }

std::optional<UtcDate> _parseScheduleDateOnly(const OptText& text) {
  if (!text) return std::nullopt;
  const std::string t = trim(*text);
  if (t.empty()) return std::nullopt;
  if (contains(t, "T")) return utcDateOfDateTime(t);
  std::vector<std::string> parts = splitAt(t, '-');
  if (parts.size() != 3) return utcDateOfDateTime(t);
  auto year = parseStrictInt(parts[0]), month = parseStrictInt(parts[1]), day = parseStrictInt(parts[2]);
  if (!year || !month || !day) return std::nullopt;
  // Far beyond any calendar in use; keeps the arithmetic below within its range.
  constexpr long long kLimit = 1'000'000'000;
  if (std::llabs(*year) > kLimit || std::llabs(*month) > kLimit || std::llabs(*day) > kLimit) return std::nullopt;
  return UtcDate::fromCivil(*year, *month, *day);
}

std::optional<WallTime> _parseScheduleTimeOnDate(const OptText& text, UtcDate date) {
  if (!text) return std::nullopt;
  const std::string t = trim(*text);
  if (t.empty()) return std::nullopt;
  std::vector<std::string> parts = splitAt(t, ':');
  if (parts.size() < 2) return std::nullopt;
  auto hours = parseStrictInt(parts[0]), minutes = parseStrictInt(parts[1]);
  if (!hours || !minutes) return std::nullopt;
  long long seconds = 0;
  if (parts.size() > 2) seconds = parseStrictInt(parts[2]).value_or(0);
  // Within these the sum stays inside the range of the time type.
  if (std::llabs(*hours) > 100'000 || std::llabs(*minutes) > 6'000'000 || std::llabs(seconds) > 360'000'000)
    return std::nullopt;
  return date.midnight() + std::chrono::hours(*hours) + std::chrono::minutes(*minutes) + std::chrono::seconds(seconds);
}

std::optional<WallTime> _parseScheduleTimeUtcToday(const OptText& text) {
  return _parseScheduleTimeOnDate(text, UtcDate::of(Clock::instance().now()));
}

bool _isTimeInAdFlightWindow(WallTime now, WallTime start, WallTime end) {
  if (end < start) return now >= start || now <= end;
  return now >= start && now <= end;
}

AdSlotScheduleEvaluation evaluateAdSlotSchedule(const MediaItem& item) {
  AdSlotScheduleEvaluation e;
  e.hasCreative = !MediaItemAdExtensions::adCreativeUrl(item).empty();
  const Settings* s = item.settings.get();
  if (!s) {
    e.reason = "no_settings";
    return e;
  }
  if (!e.hasCreative) {
    e.reason = s->skip_playback == true ? "empty_slot_skip_playback" : "no_creative";
    return e;
  }
  const WallTime now = Clock::instance().now();
  const UtcDate today = UtcDate::of(now);
  auto startDate = _parseScheduleDateOnly(s->start_date), endDate = _parseScheduleDateOnly(s->end_date);
  auto startTime = _parseScheduleTimeOnDate(s->start_time, today);
  auto endTime = _parseScheduleTimeOnDate(s->end_time, today);

  if (startDate && endDate) {
    e.inDateRange = today >= *startDate && today <= *endDate;
    if (!*e.inDateRange) {
      e.reason = "outside_date_range";
      return e;
    }
  }
  if (startTime && endTime) {
    e.inTimeRange = _isTimeInAdFlightWindow(now, *startTime, *endTime);
    if (!*e.inTimeRange) {
      e.reason = "outside_time_range";
      return e;
    }
  }
  if (!startDate && !endDate && !startTime && !endTime) {
    e.reason = "no_flight_schedule";
    return e;
  }
  e.shouldPlay = true;
  e.reason = "in_schedule";
  return e;
}

bool isAdSlotInFlightSchedule(const MediaItem& item) { return evaluateAdSlotSchedule(item).shouldPlay; }

std::string describeAdSlotFlightSchedule(const MediaItem& item) {
  const WallTime now = Clock::instance().now();
  const Settings* s = item.settings.get();
  auto valueOf = [s](const OptText Settings::*field) { return s && s->*field ? *(s->*field) : std::string("unset"); };
  std::string skip = s && s->skip_playback ? trueFalse(*s->skip_playback) : "unset";
  AdSlotScheduleEvaluation e = evaluateAdSlotSchedule(item);
  std::vector<std::string> parts{
      "now_local=" + isoLocal(now),
      "now_utc=" + formatProofOfPlayPlayedAt(now),
      "skip_playback=" + skip,
      "start_date=" + valueOf(&Settings::start_date),
      "end_date=" + valueOf(&Settings::end_date),
      "start_time_utc=" + valueOf(&Settings::start_time),
      "end_time_utc=" + valueOf(&Settings::end_time),
      "has_creative=" + trueFalse(e.hasCreative),
      "in_date_range=" + yesNo(e.inDateRange),
      "in_time_range=" + yesNo(e.inTimeRange),
      "should_play=" + trueFalse(e.shouldPlay),
      "reason=" + e.reason,
  };
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : ", ") + part;
  return line;
}

bool shouldPlayMediaForSchedule(const MediaItem& item, const RestrictionCheck& checkRestrictions) {
  if (mediaItemIsAdSlot(item)) return isAdSlotInFlightSchedule(item);
  if (!item.schedule) return true;
  const Schedule& schedule = *item.schedule;
  if (schedule.always_play != true && schedule.restrictions && !schedule.restrictions->empty())
    return checkRestrictions ? checkRestrictions(*schedule.restrictions) : true;
  return true;
}

}  // namespace lv
