#include "view_models/restriction_evaluation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "utils/iso_calendar.hpp"
#include "utils/restriction_rules.hpp"
#include "view_models/model_log.hpp"

namespace lv {

namespace {

using Values = std::optional<std::vector<std::string>>;

class RuleFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string textOrNull(const std::optional<std::string>& text) { return text ? *text : "null"; }

std::string bracketed(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "]";
}
std::string bracketed(const Values& values) { return values ? bracketed(*values) : "null"; }

std::string ruleBoolText(bool b) { return b ? "true" : "false"; }

std::string ruleTwoDigits(int n) { return (n < 10 && n >= 0 ? "0" : "") + std::to_string(n); }
// "9:05" and "09:05".
std::string hourMinute(WallTime t) {
  LocalParts p = localParts(t);
  return std::to_string(p.hour) + ":" + ruleTwoDigits(p.minute);
}
std::string hourMinuteTwoDigits(WallTime t) {
  LocalParts p = localParts(t);
  return ruleTwoDigits(p.hour) + ":" + ruleTwoDigits(p.minute);
}
std::string calendarDate(WallTime t) {
  LocalParts p = localParts(t);
  return std::to_string(p.year) + "-" + ruleTwoDigits(p.month) + "-" + ruleTwoDigits(p.day);
}

// Trimmed, lower-cased, empty ones dropped.
std::vector<std::string> comparable(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    std::string t = lowerText(trim(v));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// ---------------------------------------------------------------- text rules

bool checkTextRestriction(const Restriction& rule, const std::vector<std::string>& facts, const std::string& label) {
  const std::string op = normalizeRestrictionOperator(rule.operator_);
  const std::vector<std::string> wanted = comparable(rule.values.value_or(std::vector<std::string>{}));
  const std::vector<std::string> have = comparable(facts);
  auto any = [&](auto match) {
    for (const auto& f : have)
      for (const auto& w : wanted)
        if (match(f, w)) return true;
    return false;
  };
  auto equal = [](const std::string& f, const std::string& w) { return f == w; };
  auto holds = [](const std::string& f, const std::string& w) { return contains(f, w); };

  if (op == "empty") return have.empty();
  if (op == "not-empty") return !have.empty();
  if (op == "is") return wanted.empty() || any(equal);
  if (op == "is-not") return wanted.empty() || !any(equal);
  if (op == "contains") return wanted.empty() || any(holds);
  if (op == "not-contains") return wanted.empty() || !any(holds);
  modelDebug("checkRestrictions: " + label + " has no handler for operator '" + op + "' -> pass (not evaluated)");
  return true;
}

// ---------------------------------------------------------------- date rules

// A date bound read as written: blanks around it make it unreadable.
WallTime strictRuleDay(const std::string& text) {
  if (text != trim(text)) throw RuleFormatError("Invalid date format: " + text);
  auto day = ruleDay(text);
  if (!day) throw RuleFormatError("Invalid date format: " + text);
  return *day;
}

bool checkDateRestriction(const Restriction& rule, WallTime now) {
  if (!rule.values || rule.values->empty()) return false;
  const std::vector<std::string>& values = *rule.values;
  const std::string op = normalizeRestrictionOperator(rule.operator_);
  try {
    if (op == "is-between") {
      if (values.size() < 2) return false;
      WallTime start = strictRuleDay(values[0]);
      WallTime end = strictRuleDay(values[1]);
      WallTime today = _today(now);
      bool result = start <= today && today <= end;
      consoleLine("DATE_CHECK:: is-between - start: " + calendarDate(start) + ", end: " + calendarDate(end) +
                  ", current: " + calendarDate(today) + ", shouldPlay: " + ruleBoolText(result));
      return result;
    }
    if (op == "on") {
      bool result = dateIsOneOf(values, now);
      consoleLine("DATE_CHECK:: on - targets: " + bracketed(values) + ", shouldPlay: " + ruleBoolText(result));
      return result;
    }
    if (op == "is-before") return dateIsBefore(values[0], now);
    if (op == "is-after") {
      bool result = dateIsAfter(values[0], now);
      consoleLine("DATE_CHECK:: is-after - target: " + values[0] + ", shouldPlay: " + ruleBoolText(result));
      return result;
    }
    if (op == "not-on") return !dateIsOneOf(values, now);
    consoleLine("Unknown date restriction operator: " + op);
    return false;
  } catch (const std::exception& e) {
    consoleLine(std::string("Error parsing date restriction: ") + e.what());
    return false;
  }
}

// ---------------------------------------------------------------- time rules

// "H:MM[:SS]" on now's local date; out-of-range fields carry like calendar arithmetic.
WallTime parseTimeString(const std::string& text, WallTime now) {
  std::vector<std::string> parts = splitText(trim(text), ':');
  if (parts.size() < 2) throw RuleFormatError("Invalid time format: " + text);
  auto field = [&](size_t i) -> int {
    std::string part = trim(parts[i]);
    auto v = parseStrictInt(part);
    if (!v || *v > 1000000 || *v < -1000000) throw RuleFormatError("Invalid number: " + part);
    return static_cast<int>(*v);
  };
  int hour = field(0);
  int minute = field(1);
  int second = parts.size() > 2 ? field(2) : 0;
  LocalParts today = localParts(now);
  return localTime(today.year, today.month, today.day, hour, minute, second);
}

bool checkTimeRestriction(const Restriction& rule, WallTime now) {
  if (!rule.values || rule.values->empty()) {
    consoleLine(redText("TIME_CHECK:: No values provided for time restriction"));
    return false;
  }
  const std::vector<std::string>& values = *rule.values;
  const std::string op = normalizeRestrictionOperator(rule.operator_);
  LocalParts n = localParts(now);
  consoleLine(cyanText("TIME_CHECK:: Checking time restriction - operator: " + op + ", values: " + bracketed(values) +
                       ", current time: " + std::to_string(n.hour) + ":" + ruleTwoDigits(n.minute)));
  const WallTime nowMinute = localTime(n.year, n.month, n.day, n.hour, n.minute, 0);
  try {
    if (op == "is-between") {
      if (values.size() < 2) return false;
      WallTime start = parseTimeString(values[0], now);
      WallTime end = parseTimeString(values[1], now);
      bool result = timeIsBetween(start, end, nowMinute);
      consoleLine(cyanText("TIME_CHECK:: is-between - start: " + hourMinute(start) + ", end: " + hourMinute(end) +
                           ", current: " + hourMinute(nowMinute) + ", result: " + ruleBoolText(result)));
      return result;
    }
    if (op == "on" || op == "is-before" || op == "is-after" || op == "not-on") {
      WallTime target = parseTimeString(values[0], now);
      bool result;
      std::string line;
      if (op == "on") {
        LocalParts t = localParts(target);
        result = t.hour == n.hour && t.minute == n.minute;
        line = cyanText("TIME_CHECK:: on - target: " + hourMinuteTwoDigits(target) +
                        ", current: " + hourMinuteTwoDigits(nowMinute) + ", result: " + ruleBoolText(result));
      } else {
        result = op == "is-before" ? nowMinute < target : op == "is-after" ? nowMinute >= target : nowMinute != target;
        line = "TIME_CHECK:: " + op + " - target: " + hourMinute(target) + ", current: " + hourMinute(nowMinute) +
               ", result: " + ruleBoolText(result);
        if (op == "is-after") line = cyanText(line);
      }
      consoleLine(line);
      return result;
    }
    consoleLine("TIME_CHECK:: Unknown time restriction operator: " + op);
    return false;
  } catch (const std::exception& e) {
    consoleLine(std::string("TIME_CHECK:: Error parsing time restriction: ") + e.what());
    return false;
  }
}

// ---------------------------------------------------------------- location rules

bool checkLocationRestriction(const Restriction& rule, const RestrictionFacts& facts) {
  const std::string op = normalizeRestrictionOperator(rule.operator_);
  const bool negate = op == "is-not-inside" || op == "is-not-inside-any";
  const std::vector<std::string> values = rule.values.value_or(std::vector<std::string>{});
  auto target = tryParseCoordinates(values);
  if (!target) {
    if (!facts.locationName) {
      modelDebug("checkRestrictions: no location assigned to this player -> pass (not evaluated)");
      return true;
    }
    std::vector<std::string> names = comparable(values);
    if (names.empty()) return true;
    const std::string here = lowerText(trim(*facts.locationName));
    bool inside = false;
    for (const auto& name : names) inside = inside || name == here;
    return inside != negate;
  }
  const bool reported = facts.latitude && facts.longitude && std::isfinite(*facts.latitude) &&
                        std::isfinite(*facts.longitude) && !(*facts.latitude == 0 && *facts.longitude == 0);
  if (!reported) {
    modelDebug("checkRestrictions: location rule needs coordinates this device has not reported -> pass (not evaluated)");
    return true;
  }
  double d = metresBetween(*facts.latitude, *facts.longitude, target->latitude, target->longitude);
  bool inside = d <= target->radius;
  modelDebug("checkRestrictions: location " + std::to_string(std::llround(d)) + "m from target, radius " +
             std::to_string(std::llround(target->radius)) + "m -> inside=" + ruleBoolText(inside));
  return inside != negate;
}

// ---------------------------------------------------------------- one rule

bool evaluateRule(const Restriction& rule, const RestrictionFacts& facts, WallTime now) {
  if (!rule.type || !rule.operator_) {
    modelDebug("checkRestrictions: malformed restriction (type=" + textOrNull(rule.type) +
               " operator=" + textOrNull(rule.operator_) + ") -> pass");
    return true;
  }
  const std::string& type = *rule.type;
  if (type == "date") return checkDateRestriction(rule, now);
  if (type == "time") return checkTimeRestriction(rule, now);
  if (type == "location") return checkLocationRestriction(rule, facts);
  if (type == "player_tag") return checkTextRestriction(rule, facts.playerTags, "player_tag");
  if (type == "player_name") return checkTextRestriction(rule, facts.playerNames, "player_name");
  if (type == "player_attribute") return facts.attributeMatches ? facts.attributeMatches(rule.operator_, rule.values) : true;
  if (type == "player_os") return checkTextRestriction(rule, {"linux"}, "player_os");
  modelDebug("checkRestrictions: unknown type '" + type + "' -> pass (not evaluated)");
  return true;
}

bool evaluateRestriction(const Restriction& rule, const RestrictionFacts& facts, WallTime now) {
  bool result = evaluateRule(rule, facts, now);
  bool final = applyLogicOperator(rule.logic_operator, result);
  if (final != result)
    modelDebug("checkRestrictions: " + textOrNull(rule.type) + " rule is negated (NOT): " + ruleBoolText(result) + " -> " +
               ruleBoolText(final));
  return final;
}

}  // namespace

bool evaluateRestrictions(const RestrictionList& restrictions, const RestrictionFacts& facts, WallTime now) {
  if (restrictions.empty()) {
    modelDebug("checkRestrictions: none provided -> allowed");
    return true;
  }
  std::vector<std::vector<const Restriction*>> groups;
  for (const auto& rule : restrictions) {
    bool opens = groups.empty() || toUpper(rule.logic_operator.value_or("AND")) == "OR";
    if (opens) groups.emplace_back();
    groups.back().push_back(&rule);
  }
  std::string trace;
  bool allowed = false;
  for (const auto& group : groups) {
    bool groupPasses = true;
    for (const Restriction* rule : group) {
      bool pass = evaluateRestriction(*rule, facts, now);
      if (!trace.empty()) trace += " | ";
      trace += textOrNull(rule->type) + "/" + textOrNull(rule->operator_) + "/" + bracketed(rule->values) +
               (pass ? " -> PASS" : " -> FAIL");
      if (!pass) {
        groupPasses = false;
        break;
      }
    }
    if (groupPasses) {
      allowed = true;
      break;
    }
  }
  modelDebug("checkRestrictions: " + trace + " -> " + ruleBoolText(allowed) + " (groups=" + std::to_string(groups.size()) +
             ")");
  return allowed;
}

std::string normalizeRestrictionOperator(const std::optional<std::string>& op) {
  if (!op) return "";
  static const std::map<std::string, std::string> canonical = {
      {"isbetween", "is-between"},       {"isbefore", "is-before"},   {"isafter", "is-after"},
      {"noton", "not-on"},               {"isinside", "is-inside"},   {"isnotinside", "is-not-inside"},
      {"isinsideany", "is-inside-any"},  {"isnotinsideany", "is-not-inside-any"},
      {"is", "is"},                      {"isnot", "is-not"},         {"contains", "contains"},
      {"notcontains", "not-contains"},   {"doesnotcontain", "not-contains"},
      {"empty", "empty"},                {"isempty", "empty"},        {"notempty", "not-empty"},
      {"isnotempty", "not-empty"},
  };
  const std::string t = toLower(trim(*op));
  std::string squeezed;
  for (unsigned char c : t)
    if (!std::isspace(c) && c != '_' && c != '-') squeezed.push_back(static_cast<char>(c));
  auto it = canonical.find(squeezed);
  if (it != canonical.end()) return it->second;
  std::string dashed = t;
  for (char& c : dashed)
    if (c == '_') c = '-';
  return dashed;
}

std::optional<TargetCircle> tryParseCoordinates(const std::vector<std::string>& values) {
  if (values.size() < 2) return std::nullopt;
  // The strict reader refuses non-finite numbers ("NaN", "Infinity", overflowing exponents).
  auto latitude = parseStrictDouble(trim(values[0]));
  auto longitude = parseStrictDouble(trim(values[1]));
  if (!latitude || !longitude) return std::nullopt;
  if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
  double radius = 500;
  if (values.size() > 2) {
    if (auto r = parseStrictDouble(trim(values[2]))) radius = *r;
  }
  return TargetCircle{*latitude, *longitude, radius};
}

double metresBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kPi = 3.141592653589793;
  auto rad = [&](double deg) { return deg * kPi / 180; };
  double dLat = rad(lat2) - rad(lat1);
  double dLon = rad(lon2) - rad(lon1);
  double s1 = std::sin(dLat / 2);
  double s2 = std::sin(dLon / 2);
  double a = s1 * s1 + std::cos(rad(lat1)) * std::cos(rad(lat2)) * s2 * s2;
  return std::asin(std::min(1.0, std::sqrt(a))) * 12742000.0;
}

}  // namespace lv
