// Which kiosk campaign is due: the winner among scheduled campaigns at a wall time, the next
// change of winner, texts for people, and the wall clock of a schedule's time zone.
//
// A wall time holds the calendar fields of the zone's clock in a zone-free (UTC) time point,
// to the second, so no further zone rule applies to it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/task.hpp"
#include "services/linux_kiosk_model.hpp"

namespace lv {

class KioskScheduleResolver {
 public:
  // The winning entry at W: a "player" entry beats a "group" one; between equal sources the
  // later "published_at" text wins, the earlier entry on a tie.
  static std::optional<KioskScheduleEntry> activeAtWall(WallTime wall, const std::vector<KioskScheduleEntry>& entries);
  // The wall time of the next change of the winning campaign within nine days, or none.
  static std::optional<WallTime> nextChangeWall(WallTime wall, const std::vector<KioskScheduleEntry>& entries);
  // "HH:MM", or "<weekday> HH:MM" when the change falls on another day.
  static std::string describeChange(WallTime now, WallTime change);
};

class KioskClock {
 public:
  using OffsetFn = std::function<std::optional<std::chrono::minutes>(const std::string& zone, WallTime instant)>;

  // The wall time of an instant in the zone (the system's local time without a usable zone).
  static WallTime wall(WallTime instant, const std::optional<std::string>& zone);
  // The zone's offset from UTC; _systemOffset in the player.
  static OffsetFn offsetOf;
  // The zone's offset as `date +%z` under TZ=<zone> last told it, asked at most once per zone
  // every 600 s. The question runs in the background, bounded in time, never on the caller's
  // turn: until the first answer the zone has no offset, and a stale one stays in use until
  // its fresh answer is in.
  static std::optional<std::chrono::minutes> _systemOffset(const std::string& zone, WallTime instant);
  // Completes once the zone's offset for the instant is known, or asking has failed.
  static Task<void> prepare(std::string zone, WallTime instant);
  // A zone name ("Europe/Berlin", "UTC", "Japan", "EST5EDT") naming a zone file under the
  // system's zone folder: never an absolute path, a ":" file form of TZ, a ".." part, or a link
  // that leads out of the folder.
  static bool usableZone(const std::string& zone);
  static std::map<std::string, std::pair<std::chrono::minutes, WallTime>> _offsets;
  static constexpr int kOffsetReuseSeconds = 600;
  static constexpr Millis kDateLimit{10000};
};

// Wall-time helpers.
WallTime kioskWallFromFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
WallTime kioskCalendarDay(WallTime wall);
int kioskWeekday(WallTime wall);          // 0 = Sunday
std::string kioskDateKey(WallTime wall);  // "YYYY-MM-DD"

}  // namespace lv
