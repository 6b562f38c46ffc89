// Pure decisions of the connection supervision.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

struct MqttRecoveryPolicy {
  // A connection attempt running for 180 s or more is stuck.
  static bool connectIsStuck(WallTime now, std::optional<WallTime> connectingSince);
  // Restart only when the CMS answers, the broker has been down 300 s or more, and the last
  // restart was at least 1800 s ago (or never).
  static bool shouldRestart(std::optional<WallTime> disconnectedSince, std::optional<WallTime> lastRestartAt,
                            WallTime now, bool serverAnswers);
  // True under systemd: INVOCATION_ID present and not empty.
  static bool supervisedBy(const std::map<std::string, std::string>& environment);
  static std::map<std::string, std::string> processEnvironment();
};

}  // namespace lv
