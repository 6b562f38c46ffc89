#include "utils/mqtt_recovery_policy.hpp"

#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace lv {

namespace {
constexpr auto kRecoveryStuckConnect = std::chrono::seconds(180);
constexpr auto kRecoveryRestartAfterDown = std::chrono::seconds(300);
constexpr auto kRecoveryRestartSpacing = std::chrono::seconds(1800);
constexpr long long kStoredRestartFarOffMillis = 1'000'000'000'000'000;  // some 31,000 years
}  // namespace

bool MqttRecoveryPolicy::connectIsStuck(std::optional<Span> connectingFor) {
  return connectingFor && *connectingFor >= kRecoveryStuckConnect;
}

bool MqttRecoveryPolicy::restartTooRecent(Span sinceLastRestart) { return sinceLastRestart < kRecoveryRestartSpacing; }

std::optional<MqttRecoveryPolicy::Span> MqttRecoveryPolicy::sinceLastRestart(std::optional<long long> storedWallMs,
                                                                             std::optional<long long> storedMonotonicMs,
                                                                             long long nowWallMs,
                                                                             int64_t nowMonotonicMicros) {
  if (storedMonotonicMs && *storedMonotonicMs >= 0) {
    const int64_t storedMicros =
        *storedMonotonicMs <= nowMonotonicMicros / 1000 ? *storedMonotonicMs * 1000 : 0;  // else an earlier boot
    return Span(nowMonotonicMicros - storedMicros);
  }
  if (!storedWallMs) return std::nullopt;
  long long elapsedMs = 0;
  if (__builtin_sub_overflow(nowWallMs, *storedWallMs, &elapsedMs) || std::llabs(elapsedMs) >= kStoredRestartFarOffMillis)
    return std::nullopt;
  return std::chrono::duration_cast<Span>(std::chrono::milliseconds(elapsedMs));
}

bool MqttRecoveryPolicy::shouldRestart(std::optional<Span> downFor, std::optional<Span> sinceLastRestart,
                                       bool serverAnswers) {
  if (!serverAnswers || !downFor) return false;
  if (*downFor < kRecoveryRestartAfterDown) return false;
  return !sinceLastRestart || !restartTooRecent(*sinceLastRestart);
}

bool MqttRecoveryPolicy::supervisedBy(const std::map<std::string, std::string>& environment) {
  auto it = environment.find("INVOCATION_ID");
  return it != environment.end() && !it->second.empty();
}

std::map<std::string, std::string> MqttRecoveryPolicy::processEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return env;
}

}  // namespace lv
