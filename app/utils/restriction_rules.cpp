#include "utils/restriction_rules.hpp"

#include <cctype>

#include "core/text.hpp"
#include "core/time_format.hpp"
#include "utils/iso_calendar.hpp"

namespace lv {

bool applyLogicOperator(const std::optional<std::string>& logicOperator, bool result) {
  if (logicOperator && toUpper(trim(*logicOperator)) == "NOT") return !result;
  return result;
}

bool timeIsBetween(WallTime start, WallTime end, WallTime now) {
  if (end < start) return now >= start || now <= end;
  return start <= now && now <= end;
}

std::optional<WallTime> ruleDay(const std::string& text) {
  auto parsed = parseIsoCalendarTime(trim(text));
  if (!parsed) return std::nullopt;
  LocalParts p = parsed->utc ? utcParts(parsed->instant) : localParts(parsed->instant);
  return localTime(p.year, p.month, p.day);
}

WallTime _today(WallTime now) { return localMidnight(now); }

bool dateIsAfter(const std::string& text, WallTime now) {
  auto day = ruleDay(text);
  return day && _today(now) > *day;
}

bool dateIsBefore(const std::string& text, WallTime now) {
  auto day = ruleDay(text);
  return day && _today(now) < *day;
}

bool dateIsOneOf(const std::vector<std::string>& values, WallTime now) {
  WallTime today = _today(now);
  for (const auto& v : values) {
    auto day = ruleDay(v);
    if (day && *day == today) return true;
  }
  return false;
}

namespace {

std::string operatorKey(const std::optional<std::string>& op) {
  std::string out;
  for (unsigned char c : op.value_or(std::string())) {
    if (c == '-' || c == '_' || std::isspace(c)) continue;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::optional<double> numberOf(const json& attr, const std::string& text) {
  if (attr.is_number()) return attr.get<double>();
  return parseStrictDouble(text);
}

}  // namespace

bool attributeRuleMatches(const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values,
                          const AttributeLookup& lookup) {
  if (!values || values->empty()) return true;
  const std::string key = operatorKey(op);
  const json attr = lookup((*values)[0]);
  const std::string s = attr.is_null() ? std::string() : textForm(attr);
  const bool present = !attr.is_null() && !s.empty();

  if (key == "empty" || key == "isempty") return !present;
  if (key == "notempty" || key == "isnotempty") return present;

  const size_t operandCount = values->size() - 1;
  if (!present || operandCount == 0) return false;
  const std::string& first = (*values)[1];

  if (key == "is") return s == first;
  if (key == "isnot") return s != first;
  if (key == "contains") return contains(s, first);
  if (key == "notcontains" || key == "doesnotcontain") return !contains(s, first);
  if (key == "greaterthan" || key == "lessthan") {
    auto a = numberOf(attr, s);
    auto b = parseStrictDouble(first);
    if (!a || !b) return false;
    return key == "greaterthan" ? *a > *b : *a < *b;
  }
  if (key == "isbetween") {
    if (operandCount < 2) return false;
    auto a = numberOf(attr, s);
    auto low = parseStrictDouble(first);
    auto high = parseStrictDouble((*values)[2]);
    if (!a || !low || !high) return false;
    return *low <= *a && *a <= *high;
  }
  return true;
}

}  // namespace lv
