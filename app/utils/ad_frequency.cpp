#include "utils/ad_frequency.hpp"

#include <algorithm>

#include "core/json_text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {

constexpr int64_t kRetentionMillis = 7'200'000;  // 2 hours
constexpr int64_t kHourMillis = 3'600'000;

const ordered_json& ruleMember(const ordered_json& rule, const char* key) {
  static const ordered_json kNull;
  if (!rule.is_object()) return kNull;
  auto it = rule.find(key);
  return it == rule.end() ? kNull : *it;
}

std::optional<long long> integerFromText(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  return parseStrictInt(textForm(value));
}

int isoWeekday(WallTime t) {
  int w = localParts(t).weekday;  // 0 = Sunday
  return w == 0 ? 7 : w;
}

// Stored numbers beyond this (about 285,000 years of milliseconds) are no counts or times.
constexpr int64_t kNumberLimit = 9'000'000'000'000'000;

std::optional<int64_t> integerMember(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (!(d > -1e15 && d < 1e15)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(kNumberLimit)) return std::nullopt;
  return it->get<int64_t>();
}

// Milliseconds the time type can hold (the years 1678 to 2261).
bool representable(int64_t millis) { return millis > -9'000'000'000'000 && millis < 9'000'000'000'000; }

}  // namespace

// ---------------------------------------------------------------- policy
std::optional<int> AdFrequencyPolicy::minutesOf(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  std::string text = textForm(value);
  size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  size_t next = text.find(':', colon + 1);
  auto hours = parseStrictInt(text.substr(0, colon));
  auto minutes = parseStrictInt(text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
  if (!hours || !minutes) return std::nullopt;
  if (*hours == 24 && *minutes == 0) return 1440;
  if (*hours >= 0 && *hours <= 23 && *minutes >= 0 && *minutes <= 59) return static_cast<int>(*hours * 60 + *minutes);
  return std::nullopt;
}

std::vector<ordered_json> AdFrequencyPolicy::rulesCovering(const std::vector<ordered_json>& rules, WallTime now) {
  const LocalParts p = localParts(now);
  const int nowMinutes = p.hour * 60 + p.minute;
  const int weekday = isoWeekday(now);
  std::vector<ordered_json> out;
  for (const auto& rule : rules) {
    auto from = minutesOf(ruleMember(rule, "from"));
    auto to = minutesOf(ruleMember(rule, "to"));
    if (!from || !to) continue;
    std::vector<long long> days;
    if (const ordered_json& list = ruleMember(rule, "days"); list.is_array())
      for (const auto& day : list)
        if (auto n = integerFromText(day)) days.push_back(*n);
    if (!days.empty() && std::find(days.begin(), days.end(), weekday) == days.end()) continue;
    if (*from <= nowMinutes && nowMinutes < *to) out.push_back(rule);
  }
  return out;
}

std::optional<long long> AdFrequencyPolicy::playsPerHourNow(const std::vector<ordered_json>& rules, WallTime now) {
  std::vector<ordered_json> covering = rulesCovering(rules, now);
  std::optional<long long> cap;
  for (const auto& rule : covering) {
    const ordered_json& value = ruleMember(rule, "plays_per_hour");
    if (value.is_null()) return std::nullopt;  // one unlimited rule lifts the cap
    if (auto n = integerFromText(value)) cap = std::max(cap.value_or(*n), *n);
  }
  return cap;
}

std::optional<std::string> AdFrequencyPolicy::blockReason(std::optional<long long> cap, std::optional<WallTime> lastStart,
                                                          WallTime now, long long playsThisHour) {
  if (!cap) return std::nullopt;
  if (*cap < 1) return kReasonNoPlaysAllowed;
  if (playsThisHour >= *cap) return kReasonHourlyCap;
  if (lastStart) {
    const int64_t interval = kHourMillis / *cap;
    const int64_t elapsed = std::chrono::duration_cast<Millis>(now - *lastStart).count();
    if (elapsed >= 0 && static_cast<double>(elapsed) < 0.9 * static_cast<double>(interval)) return kReasonSpacing;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- counter
AdPlayCounter& AdPlayCounter::instance() {
  static AdPlayCounter counter;
  return counter;
}

std::string AdPlayCounter::_hourKey(WallTime time) {
  const LocalParts p = localParts(time);
  return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day) + "-" +
         std::to_string(p.hour);
}

bool AdPlayCounter::_takeStored(const std::string& text) {
  std::optional<json> decoded = parseJson(text);
  if (!decoded || !decoded->is_object()) return false;
  for (const auto& [id, entry] : decoded->items()) {
    if (!entry.is_object()) continue;
    auto held = counters.find(id);
    if (held != counters.end() &&
        integerMember(held->second, "last").value_or(0) > integerMember(entry, "last").value_or(0))
      continue;
    counters[id] = entry;
  }
  return true;
}

void AdPlayCounter::recordStart(const std::string& adId, WallTime start) {
  const std::string key = _hourKey(start);
  const int64_t startMs = toMillis(start);
  long long count = 1;
  if (auto it = counters.find(adId); it != counters.end()) {
    const json& entry = it->second;
    auto hour = entry.find("hour");
    bool sameHour = hour != entry.end() && hour->is_string() && hour->get<std::string>() == key;
    bool notLater = integerMember(entry, "last").value_or(0) <= startMs;
    if (sameHour && notLater) count = integerMember(entry, "count").value_or(0) + 1;
  }
  counters[adId] = json{{"hour", key}, {"count", count}, {"last", startMs}};
  for (auto it = counters.begin(); it != counters.end();) {
    int64_t last = integerMember(it->second, "last").value_or(0);
    bool stale = last < startMs - kRetentionMillis || last > startMs;
    it = stale ? counters.erase(it) : std::next(it);
  }
  _save();
}

long long AdPlayCounter::playsThisHour(const std::string& adId, WallTime now) const {
  auto it = counters.find(adId);
  if (it == counters.end()) return 0;
  const json& entry = it->second;
  auto hour = entry.find("hour");
  if (hour == entry.end() || !hour->is_string() || hour->get<std::string>() != _hourKey(now)) return 0;
  if (integerMember(entry, "last").value_or(0) > toMillis(now)) return 0;
  return integerMember(entry, "count").value_or(0);
}

std::optional<WallTime> AdPlayCounter::lastPlayStart(const std::string& adId) const {
  auto it = counters.find(adId);
  if (it == counters.end()) return std::nullopt;
  auto last = integerMember(it->second, "last");
  if (!last || !representable(*last)) return std::nullopt;
  return fromMillis(*last);
}

std::optional<std::string> AdPlayCounter::blockReasonFor(const std::string& adId, const std::vector<ordered_json>& rules,
                                                         WallTime now) const {
  if (adId.empty() || rules.empty()) return std::nullopt;
  std::optional<long long> cap = AdFrequencyPolicy::playsPerHourNow(rules, now);
  return AdFrequencyPolicy::blockReason(cap, lastPlayStart(adId), now, playsThisHour(adId, now));
}

std::string AdPlayCounter::_storedForm() const {
  json map = json::object();
  for (const auto& [id, entry] : counters) map[id] = entry;
  return encodeJson(map);
}

}  // namespace lv
