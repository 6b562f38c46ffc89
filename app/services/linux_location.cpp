#include "services/linux_location.hpp"

#include <algorithm>
#include <cmath>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "platform/process_runner.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

constexpr Millis kAgentLimit{25'000};

const TextPattern& latitudePattern() {
  static const TextPattern pattern("Latitude:\\s*(-?\\d+(?:[.,]\\d+)?)");
  return pattern;
}
const TextPattern& longitudePattern() {
  static const TextPattern pattern("Longitude:\\s*(-?\\d+(?:[.,]\\d+)?)");
  return pattern;
}

std::optional<double> lastNumber(const TextPattern& pattern, const std::string& text) {
  auto matches = pattern.findAll(text);
  if (matches.empty()) return std::nullopt;
  std::string number(matches.back().group(1));
  std::replace(number.begin(), number.end(), ',', '.');
  return parseStrictDouble(number);
}

}  // namespace

bool LinuxPosition::usable() const {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) return false;
  return !(latitude == 0 && longitude == 0);
}

std::vector<std::string>& LinuxLocation::agentCandidates() {
  static std::vector<std::string> candidates{
      "/usr/libexec/geoclue-2.0/demos/where-am-i",
      "/usr/lib/geoclue-2.0/demos/where-am-i",
      "/usr/lib/x86_64-linux-gnu/geoclue-2.0/demos/where-am-i",
      "/usr/lib/aarch64-linux-gnu/geoclue-2.0/demos/where-am-i",
  };
  return candidates;
}

Task<std::optional<LinuxPosition>> LinuxLocation::lookup() {
  try {
    std::optional<std::string> agent;
    for (const std::string& candidate : agentCandidates())
      if (fileExists(candidate)) {
        agent = candidate;
        break;
      }
    if (!agent) co_return std::nullopt;
    ProcessRequest request;
    request.argv = {*agent, "-t", "20", "-a", "8"};
    request.timeout = kAgentLimit;
    ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
    if (!result.started) co_return std::nullopt;
    co_return parseWhereAmI(result.stdoutText);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

std::optional<LinuxPosition> LinuxLocation::parseWhereAmI(const std::string& text) {
  auto latitude = lastNumber(latitudePattern(), text);
  auto longitude = lastNumber(longitudePattern(), text);
  if (!latitude || !longitude) return std::nullopt;
  LinuxPosition position{*latitude, *longitude};
  if (!position.usable()) return std::nullopt;
  return position;
}

}  // namespace lv
