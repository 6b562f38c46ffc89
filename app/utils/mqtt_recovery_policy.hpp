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
  // restart was at least 1800 s ago (or never).
  static bool shouldRestart(std::optional<Span> downFor, std::optional<Span> sinceLastRestart, bool serverAnswers);
  // Whether the last restart, this long ago, still holds the next one back (one ahead of now
  // does).
  static bool restartTooRecent(Span sinceLastRestart);
  // How long ago the last restart was, at least, from what was stored of it: the monotonic
  // clock's milliseconds when they were stored (the wall clock may have been stepped either way
  // since), where a reading above now's was taken before this boot, so at least the boot's own
  // time has passed since; else the wall clock's (an earlier version stored only that). None when
  // nothing was stored, or a wall time too far off to mean anything.
  static std::optional<Span> sinceLastRestart(std::optional<long long> storedWallMs,
                                              std::optional<long long> storedMonotonicMs, long long nowWallMs,
                                              int64_t nowMonotonicMicros);
  // True under systemd: INVOCATION_ID present and not empty.
  static bool supervisedBy(const std::map<std::string, std::string>& environment);
  static std::map<std::string, std::string> processEnvironment();
};

}  // namespace lv
