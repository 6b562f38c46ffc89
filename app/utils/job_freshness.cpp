#include "utils/job_freshness.hpp"

#include <cmath>

#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
// Unix times above this many seconds (the year 5138) are read as milliseconds.
constexpr double kMillisecondsFrom = 1e11;

std::optional<WallTime> fromUnixNumber(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  double millis = value >= kMillisecondsFrom ? value : value * 1000.0;
  if (millis > 9.0e15) return std::nullopt;
  return fromMillis(static_cast<int64_t>(millis));
}

bool isDecimal(const std::string& text) {
  if (text.empty()) return false;
  bool dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
  }
  return text != ".";
}
}  // namespace

std::optional<WallTime> jobIssuedAt(const json& issued) {
  if (issued.is_number() && !issued.is_boolean()) return fromUnixNumber(issued.get<double>());
  if (!issued.is_string()) return std::nullopt;
  std::string text = trim(issued.get<std::string>());
  if (isDecimal(text)) return fromUnixNumber(std::stod(text));
  // A date alone names no moment of issue.
  if (text.size() <= 10) return std::nullopt;
  return parseIsoDateTime(text);
}

std::optional<WallTime> jobIssuedAtOf(const json& payload) {
  if (!payload.is_object() || !payload.contains("issued")) return std::nullopt;
  return jobIssuedAt(payload["issued"]);
}

std::optional<std::string> staleJobReason(const json& payload, std::optional<WallTime> lastAccepted) {
  std::optional<WallTime> issued = jobIssuedAtOf(payload);
  if (issued && lastAccepted && *issued < *lastAccepted) return std::string("issued_before_last_job");
  return std::nullopt;
}

}  // namespace lv
