// Advertising frequency: the per-slot play counter (starts in the current local clock hour and
// the last start, kept across restarts in the preference "ad_play_counter_v1") and the policy
// that turns an item's frequency rules and those counts into a reason to skip it now.
//
// A frequency rule is a JSON object: "days" (weekday numbers 1 = Monday ... 7 = Sunday, as
// numbers or numeric texts; none usable means every day), "from" and "to" ("H:MM", the "to"
// minute excluded, "24:00" allowed; no wrap past midnight), "plays_per_hour" (integer or
// integer text; absent or null means no cap).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

class AdFrequencyPolicy {
 public:
  // The rules whose days and daily window contain now (local time).
  static std::vector<ordered_json> rulesCovering(const std::vector<ordered_json>& rules, WallTime now);
  // The largest cap of the covering rules; none when no rule covers now, when a covering rule
  // has no cap, or when no covering cap reads as an integer.
  static std::optional<long long> playsPerHourNow(const std::vector<ordered_json>& rules, WallTime now);
  // "no_plays_allowed" (cap below 1), "hourly_cap" (plays this hour at the cap), "spacing" (the
  // last start less than 0.9 x (3,600,000 ms / cap) ago) or none. A last start after now (the
  // clock was set back) does not space.
  static std::optional<std::string> blockReason(std::optional<long long> cap, std::optional<WallTime> lastStart,
                                                WallTime now, long long playsThisHour);
  // Minutes after midnight of "H:MM" (blanks allowed, further ":" parts ignored): 0..1439, or
  // 1440 for 24:00; none when unreadable or out of range.
  static std::optional<int> minutesOf(const ordered_json& value);
};

inline constexpr const char* kAdPlayCounterPreference = "ad_play_counter_v1";
inline constexpr const char* kReasonNoPlaysAllowed = "no_plays_allowed";
inline constexpr const char* kReasonHourlyCap = "hourly_cap";
inline constexpr const char* kReasonSpacing = "spacing";

class AdPlayCounter {
 public:
  static AdPlayCounter& instance();

  // Reads the stored counters once per process; errors are ignored, and a stored value that
  // cannot be read is removed. A counter recorded meanwhile is kept when its last start is later
  // than the stored one. (Kept in the preferences by services/ad_play_counter_store.)
  Future<void> load();
  // Counts one start of the slot in the local hour of start and saves the whole map. Entries
  // whose last start is more than 2 hours before start, or after it (a clock set back), go.
  void recordStart(const std::string& adId, WallTime start);
  // Why the slot must be skipped now, or none (no id, no rules, no cap covering now).
  std::optional<std::string> blockReasonFor(const std::string& adId, const std::vector<ordered_json>& rules,
                                            WallTime now) const;
  // Starts in now's local clock hour; 0 when the recorded last start lies after now.
  long long playsThisHour(const std::string& adId, WallTime now) const;
  std::optional<WallTime> lastPlayStart(const std::string& adId) const;

 private:
  void _save() const;
  // The counters of a stored text taken in; false when the text is no stored counter map.
  bool _takeStored(const std::string& text);
  std::string _storedForm() const;
  // "<year>-<month>-<day>-<hour>" of the local time, without leading zeros.
  static std::string _hourKey(WallTime time);

  std::map<std::string, json> counters;  // ad id -> {"hour", "count", "last"}
  bool loaded = false;
};

}  // namespace lv
