#include "services/linux_kiosk_schedule.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <set>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/process_runner.hpp"

namespace lv {

namespace {
using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int minuteOf(WallTime wall) {
  auto sinceMidnight = floor<minutes>(wall - floor<days>(wall));
  return static_cast<int>(sinceMidnight.count());
}

std::string hhmm(int minuteOfDay) {
  char buf[8];
  g_snprintf(buf, sizeof buf, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
  return buf;
}

std::optional<int> wholeNumber(const std::string& s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (s.size() > 9) return 999999999;
  return std::atoi(s.c_str());
}
}  // namespace

// ---------------------------------------------------------------- wall-time helpers

WallTime kioskWallFromFields(int year, int month, int day, int hour, int minute, int second) {
  std::chrono::sys_days d = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                            std::chrono::day{static_cast<unsigned>(day)};
  return WallTime(d) + hours(hour) + minutes(minute) + seconds(second);
}

WallTime kioskCalendarDay(WallTime wall) { return WallTime(floor<days>(wall)); }

int kioskWeekday(WallTime wall) {
  return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(floor<days>(wall))).c_encoding());
}

std::string kioskDateKey(WallTime wall) {
  std::chrono::year_month_day ymd{std::chrono::sys_days(floor<days>(wall))};
  char buf[16];
  g_snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
             static_cast<unsigned>(ymd.day()));
  return buf;
}

// ---------------------------------------------------------------- KioskSchedule

bool KioskSchedule::overnight() const { return startTime && endTime && *endTime < *startTime; }

bool KioskSchedule::_dayAllowed(WallTime day) const {
  std::string key = kioskDateKey(day);
  if (startDate && key < *startDate) return false;
  if (endDate && key > *endDate) return false;
  if (days.empty()) return true;
  return std::find(days.begin(), days.end(), kioskWeekday(day)) != days.end();
}

bool KioskSchedule::activeAt(WallTime wall) const {
  WallTime d = kioskCalendarDay(wall);
  int m = minuteOf(wall);
  if (startTime && endTime) {
    if (*endTime > *startTime) return _dayAllowed(d) && *startTime <= m && m < *endTime;
    if (m >= *startTime) return _dayAllowed(d);
    if (m < *endTime) return _dayAllowed(d - std::chrono::days(1));
    return false;
  }
  return _dayAllowed(d);
}

std::vector<int> KioskSchedule::_edges() const {
  std::vector<int> edges{0};
  if (startTime && endTime) {
    edges.push_back(*startTime);
    edges.push_back(*endTime);
  }
  return edges;
}

std::string KioskSchedule::_describeDays() const {
  if (days.empty()) return "every day";
  if (days == std::vector<int>{1, 2, 3, 4, 5}) return "Mon\u2013Fri";
  if (days == std::vector<int>{0, 6}) return "Sat\u2013Sun";
  std::string out;
  for (int d : days) {
    if (!out.empty()) out += ", ";
    out += kWeekdays[d];
  }
  return out;
}

std::string KioskSchedule::_prettyDate(const std::string& dateKey) {
  auto parts = splitText(dateKey, '-');
  std::string monthPart = parts.size() > 1 ? parts[1] : "";
  std::string dayPart = parts.size() > 2 ? parts[2] : "";
  auto dayNumber = wholeNumber(dayPart);
  std::string dayText = dayNumber ? std::to_string(*dayNumber) : dayPart;
  int month = wholeNumber(monthPart).value_or(1);
  month = std::clamp(month, 1, 12);
  return dayText + " " + kMonths[month - 1];
}

std::string KioskSchedule::describe() const {
  if (!startDate && !endDate && days.empty() && !startTime) return "always";
  std::string out = _describeDays() + " ";
  out += startTime ? hhmm(*startTime) + "\u2013" + hhmm(*endTime) : std::string("all day");
  if (startDate || endDate) {
    out += " (" + (startDate ? _prettyDate(*startDate) : std::string("\u2026")) + "\u2013" +
           (endDate ? _prettyDate(*endDate) : std::string("\u2026")) + ")";
  }
  return out;
}

// ---------------------------------------------------------------- resolver

std::optional<KioskScheduleEntry> KioskScheduleResolver::activeAtWall(WallTime wall,
                                                                      const std::vector<KioskScheduleEntry>& entries) {
  const KioskScheduleEntry* winner = nullptr;
  for (const auto& e : entries) {
    if (!e.schedule.activeAt(wall)) continue;
    if (!winner) {
      winner = &e;
    } else if (e.source != winner->source) {
      if (e.source == "player") winner = &e;
    } else if (e.payload.publishedAt > winner->payload.publishedAt) {
      winner = &e;
    }
  }
  if (!winner) return std::nullopt;
  return *winner;
}

std::optional<WallTime> KioskScheduleResolver::nextChangeWall(WallTime wall,
                                                              const std::vector<KioskScheduleEntry>& entries) {
  WallTime n = WallTime(floor<minutes>(wall));
  auto campaignAt = [&](WallTime t) -> std::optional<std::string> {
    auto w = activeAtWall(t, entries);
    if (!w) return std::nullopt;
    return w->payload.campaignId;
  };
  std::optional<std::string> present = campaignAt(n);
  std::set<WallTime> candidates;
  WallTime today = kioskCalendarDay(wall);
  for (int i = 0; i <= 8; ++i) {
    WallTime d = today + days(i);
    for (const auto& e : entries)
      for (int edge : e.schedule._edges()) {
        WallTime c = d + minutes(edge);
        if (c > n) candidates.insert(c);
      }
    if (d > n) candidates.insert(d);
  }
  for (WallTime c : candidates)
    if (campaignAt(c) != present) return c;
  return std::nullopt;
}

std::string KioskScheduleResolver::describeChange(WallTime now, WallTime change) {
  std::string time = hhmm(minuteOf(change));
  if (kioskCalendarDay(now) == kioskCalendarDay(change)) return time;
  return std::string(kWeekdays[kioskWeekday(change)]) + " " + time;
}

// ---------------------------------------------------------------- wall clock

KioskClock::OffsetFn KioskClock::offsetOf = &KioskClock::_systemOffset;
std::map<std::string, std::pair<std::chrono::minutes, WallTime>> KioskClock::_offsets;

WallTime KioskClock::wall(WallTime instant, const std::optional<std::string>& zone) {
  if (zone && !zone->empty()) {
    if (auto offset = offsetOf(*zone, instant)) return WallTime(floor<seconds>(instant)) + *offset;
  }
  LocalParts p = localParts(instant);
  return kioskWallFromFields(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

bool KioskClock::usableZone(const std::string& zone) {
  if (zone.empty() || zone[0] == '/' || zone[0] == ':') return false;
  for (const std::string& part : splitText(zone, '/'))
    if (part == "..") return false;
  const std::string& folder = Paths::get().zoneInfoDir;
  std::unique_ptr<char, decltype(&free)> realFolder(realpath(folder.c_str(), nullptr), &free);
  std::unique_ptr<char, decltype(&free)> realFile(realpath((folder + "/" + zone).c_str(), nullptr), &free);
  if (!realFolder || !realFile) return false;
  std::string inside = std::string(realFolder.get()) + "/";
  if (std::string_view(realFile.get()).substr(0, inside.size()) != inside) return false;
  if (!g_file_test(realFile.get(), G_FILE_TEST_IS_REGULAR)) return false;
  // The zone folder also holds tables and lists ("zone.tab", "tzdata.zi"): only compiled zone
  // data, which begins with its magic, names a zone.
  char magic[4] = {};
  std::ifstream in(realFile.get(), std::ios::binary);
  return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

namespace {
// The questions to `date` under way, one per zone.
std::map<std::string, Future<void>>& asking() {
  static std::map<std::string, Future<void>> pending;
  return pending;
}

bool freshFor(const std::string& zone, WallTime instant) {
  auto cached = KioskClock::_offsets.find(zone);
  if (cached == KioskClock::_offsets.end()) return false;
  auto age = instant - cached->second.second;
  return age < seconds(KioskClock::kOffsetReuseSeconds) && age > -seconds(KioskClock::kOffsetReuseSeconds);
}

std::optional<minutes> offsetFromDate(const std::string& out) {
  if (out.size() < 5 || (out[0] != '+' && out[0] != '-')) return std::nullopt;
  for (int i = 1; i <= 4; ++i)
    if (out[i] < '0' || out[i] > '9') return std::nullopt;
  int value = ((out[1] - '0') * 10 + (out[2] - '0')) * 60 + (out[3] - '0') * 10 + (out[4] - '0');
  return minutes(out[0] == '-' ? -value : value);
}

Task<void> askDate(std::string zone, WallTime instant) {
  ProcessRequest request;
  request.argv = {"date", "+%z"};
  request.extraEnv["TZ"] = zone;
  request.timeout = KioskClock::kDateLimit;
  ProcessResult r = co_await ProcessRunner::instance().run(std::move(request));
  std::optional<minutes> offset = r.ok() ? offsetFromDate(r.stdoutText) : std::nullopt;
  if (offset)
    KioskClock::_offsets[zone] = {*offset, instant};
  else
    KioskClock::_offsets.erase(zone);  // a failed answer leaves no offset; the next use asks again
  asking().erase(zone);
}

Future<void> ask(const std::string& zone, WallTime instant) {
  auto pending = asking().find(zone);
  if (pending != asking().end()) return pending->second;
  Future<void> answer = launch(askDate(zone, instant));
  if (!answer.isDone()) asking().emplace(zone, answer);
  return answer;
}
}  // namespace

std::optional<std::chrono::minutes> KioskClock::_systemOffset(const std::string& zone, WallTime instant) {
  if (!usableZone(zone)) return std::nullopt;
  if (!freshFor(zone, instant)) (void)ask(zone, instant);
  auto cached = _offsets.find(zone);
  if (cached == _offsets.end()) return std::nullopt;
  return cached->second.first;
}

Task<void> KioskClock::prepare(std::string zone, WallTime instant) {
  if (!usableZone(zone) || freshFor(zone, instant)) co_return;
  co_await settle(ask(zone, instant));
}

// ---------------------------------------------------------------- approval expiry

std::optional<std::string> KioskApproval::expiresIn(WallTime now) const {
  if (!expiresAt) return std::nullopt;
  auto left = *expiresAt - now;
  long long mins = std::chrono::duration_cast<minutes>(left).count();
  if (mins < 1) return std::string("Expires in less than a minute");
  if (mins < 60) return "Expires in " + std::to_string(mins) + " min";
  long long h = std::chrono::duration_cast<hours>(left).count();
  if (h >= 48) return "Expires in " + std::to_string(std::chrono::duration_cast<days>(left).count()) + " days";
  return "Expires in " + std::to_string(h) + " h";
}

}  // namespace lv
