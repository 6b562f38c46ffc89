#include "utils/job_freshness.hpp"

#include <cmath>

#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
// Unix times come in seconds, milliseconds, microseconds or nanoseconds. From 1973 to 5138 each
// unit's counts lie in a band of their own, a thousandfold above the last one, so the size of the
// number tells its unit.
constexpr double kIssuedUnitBand = 1e11;
constexpr double kIssuedMicrosPerUnit[] = {1e6, 1e3, 1.0, 1e-3};

// No CMS dates a command this far ahead; a time past it is a misread value, and kept as the last
// accepted one it would hold back every later command of its kind.
constexpr std::chrono::seconds kLatestPlausibleIssue{4'102'444'800};  // 2100-01-01T00:00:00Z

std::optional<WallTime> fromUnixNumber(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  double band = kIssuedUnitBand;
  for (double microsPerUnit : kIssuedMicrosPerUnit) {
    if (value < band) return fromMicros(static_cast<int64_t>(value * microsPerUnit));
    band *= 1000.0;
  }
  return std::nullopt;
}

bool isPlainDecimal(const std::string& text) {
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
  if (isPlainDecimal(text)) return fromUnixNumber(std::strtod(text.c_str(), nullptr));
  // A date alone names no moment of issue.
  if (text.size() <= 10) return std::nullopt;
  return parseIsoDateTime(text);
}

std::optional<WallTime> jobIssuedAtOf(const json& payload) {
  if (!payload.is_object() || !payload.contains("issued")) return std::nullopt;
  return jobIssuedAt(payload["issued"]);
}

bool plausibleJobIssue(WallTime issued) { return issued < WallTime(kLatestPlausibleIssue); }

std::optional<std::string> staleJobReason(const json& payload, std::optional<WallTime> lastAccepted) {
  std::optional<WallTime> issued = jobIssuedAtOf(payload);
  if (issued && lastAccepted && *issued < *lastAccepted) return std::string("issued_before_last_job");
  return std::nullopt;
}

}  // namespace lv
