#include "services/linux_diagnostics.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/renewable_instance.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_diagnostics_record.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {

RenewableInstance<LinuxDiagnostics>& diagnosticsSlot() {
  static RenewableInstance<LinuxDiagnostics> instance;
  return instance;
}

std::vector<std::string> readSpool() {
  return Preferences::instance().getStringList(LinuxDiagnostics::kSpoolKey).value_or(std::vector<std::string>{});
}

void writeHealthFile() {
  ordered_json health;
  health["pid"] = static_cast<int>(getpid());
  health["timestamp"] = static_cast<double>(nowMillis()) / 1000.0;
  health["build"] = kDiagnosticsAppVersion;
  // A failed write is retried by the next tick.
  writeFileAtomic(joinPath(Paths::get().stateDir, "health.json"), encodeJson(health), false);
}

// Tells the service manager's watchdog that the event loop is alive; the outcome does not matter.
Task<void> pingServiceWatchdog() {
  ProcessRequest request;
  request.argv = {"systemd-notify", "WATCHDOG=1"};
  try {
    co_await ProcessRunner::instance().run(std::move(request));
  } catch (...) {
  }
}

Task<void> removeHandedOver(std::vector<std::string> handedOver) {
  std::vector<std::string> spool = readSpool();
  for (const std::string& text : handedOver) {
    auto it = std::find(spool.begin(), spool.end(), text);
    if (it != spool.end()) spool.erase(it);
  }
  Preferences::instance().setStringList(LinuxDiagnostics::kSpoolKey, spool);
  co_return;
}

// Clears the flushing flag however the flush ends.
struct FlushingGuard {
  bool& flag;
  ~FlushingGuard() { flag = false; }
};

}  // namespace

LinuxDiagnostics& LinuxDiagnostics::instance() { return diagnosticsSlot().get(); }

void LinuxDiagnostics::resetForTests() { diagnosticsSlot().renew(); }

LinuxDiagnostics::LinuxDiagnostics() : uptimeStartMicros_(Clock::instance().monotonicMicros()) {}

int64_t LinuxDiagnostics::uptimeMs() const { return (Clock::instance().monotonicMicros() - uptimeStartMicros_) / 1000; }

bool LinuxDiagnostics::isWatchdog(const std::string& message) { return matchesWatchdogPattern(message); }

// ---------------------------------------------------------------- record

Future<void> LinuxDiagnostics::record(const std::string& message, const std::string& type, DiagnosticsDetails details) {
  if (isWatchdog(message)) return debugLog("watchdog", "[" + type + "] " + message);
  return recordChain_.enqueueVoid(
      [this, message, type, details]() { return spoolRecord(message, type, details); });
}

bool LinuxDiagnostics::isRecentRepeat(const std::string& key, int64_t nowMs) const {
  for (const auto& [known, at] : recentKeys_) {
    if (known != key) continue;
    int64_t age = nowMs - at;
    return age >= 0 && age < kRepeatWindowMs;
  }
  return false;
}

void LinuxDiagnostics::rememberKey(const std::string& key, int64_t nowMs) {
  for (auto& [known, at] : recentKeys_) {
    if (known == key) {
      at = nowMs;
      return;
    }
  }
  recentKeys_.emplace_back(key, nowMs);
  if (recentKeys_.size() > kMaxRecentKeys) recentKeys_.erase(recentKeys_.begin());
}

Task<void> LinuxDiagnostics::spoolRecord(std::string message, std::string type, DiagnosticsDetails details) {
  const WallTime at = Clock::instance().now();
  const int64_t nowMs = toMicros(at) / 1000;
  const std::string key = type + ":" + message;
  if (!details.incident && isRecentRepeat(key, nowMs)) co_return;
  rememberKey(key, nowMs);

  std::string text = encodeJson(buildDiagnosticsRecord(message, type, details, at, static_cast<int>(getpid())));
  std::vector<std::string> spool = readSpool();
  spool.push_back(std::move(text));
  if (spool.size() > kMaxSpooled) spool.erase(spool.begin(), spool.end() - static_cast<long>(kMaxSpooled));
  Preferences::instance().setStringList(kSpoolKey, spool);
}

// ---------------------------------------------------------------- flush

Future<void> LinuxDiagnostics::flush(SendHook send, ConnectedHook isConnected) {
  if (flushing_) return readyFuture();
  flushing_ = true;
  return launch(runFlush(std::move(send), std::move(isConnected)));
}

Task<void> LinuxDiagnostics::runFlush(SendHook send, ConnectedHook isConnected) {
  FlushingGuard guard{flushing_};
  co_await recordChain_.idle();

  // Stop at the first record that does not go out: the session is down, and the rest keep
  // their place in the spool for the next flush.
  const std::vector<std::string> spooled = readSpool();
  std::vector<std::string> handedOver;
  for (const std::string& text : spooled) {
    if (isConnected && !isConnected()) break;
    if (!send(text)) break;
    handedOver.push_back(text);
  }
  if (handedOver.empty()) co_return;
  Future<void> removal = recordChain_.enqueueVoid([handedOver]() { return removeHandedOver(handedOver); });
  co_await removal;
}

// ---------------------------------------------------------------- heartbeat

void LinuxDiagnostics::start() {
  if (heartbeat_) return;
  lastTickMs_ = uptimeMs();
  heartbeat_ = Clock::instance().periodic(kHeartbeatPeriod, [this] { heartbeatTick(); });
  journalScan_ = launch(collectNativeIncidents());
}

void LinuxDiagnostics::heartbeatTick() {
  const int64_t now = uptimeMs();
  const int64_t late = now - lastTickMs_ - kHeartbeatPeriod.count();
  lastTickMs_ = now;
  if (late >= kStallThresholdMs) {
    DiagnosticsDetails details;
    details.incident = "suspected_anr";
    details.blockedMilliseconds = late;
    record("Player event loop was unresponsive", "error", details);
  }
  writeHealthFile();
  if (std::getenv("WATCHDOG_USEC")) spawn(pingServiceWatchdog(), "systemd-notify");
}

}  // namespace lv
