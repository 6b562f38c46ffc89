// Pure decisions of the connection supervision.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

struct MqttRecoveryPolicy {
  using Span = std::chrono::microseconds;
  // A connection attempt running for 180 s or more is stuck (none runs: none is).
  static bool connectIsStuck(std::optional<Span> connectingFor);
  // Restart only when the CMS answers, the broker has been down 300 s or more, and the last
  // restart was at least 1800 s ago (or never). A last restart that lies further ahead than the
  // spacing was stored by a clock since corrected: it holds nothing back.
  static bool shouldRestart(std::optional<Span> downFor, std::optional<Span> sinceLastRestart, bool serverAnswers);
  // Whether the last restart, this long ago on the wall clock, still holds the next one back.
  static bool restartTooRecent(Span sinceLastRestart);
  // True under systemd: INVOCATION_ID present and not empty.
  static bool supervisedBy(const std::map<std::string, std::string>& environment);
  static std::map<std::string, std::string> processEnvironment();
};

}  // namespace lv
