// The device's position from the system's location agent (geoclue's where-am-i demo).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/task.hpp"

namespace lv {

struct LinuxPosition {
  double latitude = 0;
  double longitude = 0;
  // Within the earth's ranges and not both 0.
  bool usable() const;
};

class LinuxLocation {
 public:
  // Where the agent may be installed, first found wins (tests point it elsewhere).
  static std::vector<std::string>& agentCandidates();
  // Runs the agent for at most 25 s; none when it is missing or reports nothing usable.
  static Task<std::optional<LinuxPosition>> lookup();
  // The last "Latitude:" and "Longitude:" of the agent's output (a decimal comma reads as a point).
  static std::optional<LinuxPosition> parseWhereAmI(const std::string& text);
};

}  // namespace lv
