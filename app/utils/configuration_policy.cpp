#include "utils/configuration_policy.hpp"

#include <cmath>

#include "core/time_format.hpp"
#include "utils/configuration_errors.hpp"

namespace lv {

namespace {

bool isTwoDigitsColonTwoDigits(const std::string& t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return t.size() == 5 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]);
}

int hoursOf(const std::string& t) { return (t[0] - '0') * 10 + (t[1] - '0'); }
int minutesOf(const std::string& t) { return (t[3] - '0') * 10 + (t[4] - '0'); }

// Minute of the day of a window's "from" or "to"; missing or null gives the fallback.
int windowMinute(const ordered_json& window, const char* key, int fallback) {
  auto it = window.find(key);
  if (it == window.end() || it->is_null()) return fallback;
  std::string t = textForm(*it);
  if (!isTwoDigitsColonTwoDigits(t)) throw FormatError("Expected HH:mm");
  int h = hoursOf(t), m = minutesOf(t);
  if (h > 23 || m > 59) throw FormatError("Invalid time");
  return h * 60 + m;
}

// The day mask of a window: none when "days" is missing or null; a list reads as its first entry.
std::optional<std::string> maskOf(const ordered_json& window) {
  auto it = window.find("days");
  if (it == window.end() || it->is_null()) return std::nullopt;
  if (it->is_array()) return it->empty() ? std::string() : textForm((*it)[0]);
  return textForm(*it);
}

bool wellFormedMask(const std::string& mask) {
  if (mask.size() != 7) return false;
  for (char c : mask)
    if (c != '0' && c != '1') return false;
  return true;
}

// Whether the weekday (0 = Sunday) is allowed; a malformed mask raises.
bool dayAllowed(const std::optional<std::string>& mask, int weekday) {
  if (!mask) return true;
  if (!wellFormedMask(*mask)) throw FormatError("Expected Sunday-first 7-day mask");
  return (*mask)[weekday] == '1';
}

const ordered_json& listOrEmpty(const ordered_json& windows) {
  static const ordered_json empty = ordered_json::array();
  if (windows.is_null()) return empty;
  if (!windows.is_array()) throw ValueTypeError("a time window list must be a list");
  return windows;
}

}  // namespace

bool inConfigurationWindow(const ordered_json& windows, WallTime moment) {
  const ordered_json& list = listOrEmpty(windows);
  if (list.empty()) return true;
  LocalParts p = localParts(moment);
  int minute = p.hour * 60 + p.minute;
  int today = p.weekday;
  int yesterday = (today + 6) % 7;
  for (const auto& window : list) {
    if (!window.is_object()) throw ValueTypeError("a time window must be an object");
    int from = windowMinute(window, "from", 0);
    int to = windowMinute(window, "to", 23 * 60 + 59);
    auto mask = maskOf(window);
    if (from == to) {
      if (dayAllowed(mask, today)) return true;
    } else if (from < to) {
      if (minute >= from && minute < to && dayAllowed(mask, today)) return true;
    } else {
      if (minute >= from && dayAllowed(mask, today)) return true;
      if (minute < to && dayAllowed(mask, yesterday)) return true;
    }
  }
  return false;
}

std::optional<WallTime> nextConfigurationStart(const ordered_json& windows, WallTime moment) {
  if (!windows.is_array()) return std::nullopt;
  std::optional<WallTime> best;
  LocalParts p = localParts(moment);
  for (const auto& window : windows) {
    if (!window.is_object()) continue;
    auto from = window.find("from");
    std::string start = from == window.end() ? std::string() : textForm(*from);
    if (!isTwoDigitsColonTwoDigits(start)) continue;
    auto mask = maskOf(window);
    for (int offset = 0; offset <= 7; ++offset) {
      int weekday = localParts(localTime(p.year, p.month, p.day + offset, 12)).weekday;
      bool counts = !mask || !wellFormedMask(*mask) || (*mask)[weekday] == '1';
      if (!counts) continue;
      WallTime candidate = localTime(p.year, p.month, p.day + offset, hoursOf(start), minutesOf(start));
      if (candidate > moment && (!best || candidate < *best)) best = candidate;
    }
  }
  return best;
}

int configurationPercent(const ordered_json& value) {
  auto number = parseStrictDouble(textForm(value));
  if (!number || *number < 0 || *number > 100 || *number != std::round(*number))
    throw FormatError("Expected a whole percentage from 0 to 100");
  return static_cast<int>(*number);
}

}  // namespace lv
