#include "utils/mqtt_recovery_policy.hpp"

#include <unistd.h>

extern char** environ;

namespace lv {

bool MqttRecoveryPolicy::connectIsStuck(WallTime now, std::optional<WallTime> connectingSince) {
  return connectingSince && now - *connectingSince >= std::chrono::seconds(180);
}

bool MqttRecoveryPolicy::shouldRestart(std::optional<WallTime> disconnectedSince, std::optional<WallTime> lastRestartAt,
                                       WallTime now, bool serverAnswers) {
  if (!serverAnswers || !disconnectedSince) return false;
  if (now - *disconnectedSince < std::chrono::seconds(300)) return false;
  return !lastRestartAt || now - *lastRestartAt >= std::chrono::seconds(1800);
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
