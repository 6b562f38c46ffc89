// The player's one incident reporter and its heartbeat.
//
// record() drops repeats of the same "<type>:<message>" within 60 s (incidents are never
// dropped), turns the rest into "player_logs" records and keeps them, at most 100, in the
// preference "linux_event_spool" until flush() hands them to a connected MQTT session. Known
// watchdog texts only reach the debug log (tag "watchdog").
//
// start() runs a 15-second heartbeat (stall detection, "health.json", the service manager's
// watchdog ping) and, once, looks in the user journal for crashes of the player's own unit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/serial_chain.hpp"
#include "core/task.hpp"

namespace lv {

// The optional named parts of a record; stack and blocked time count only with an incident.
struct DiagnosticsDetails {
  std::optional<std::string> incident;          // e.g. "suspected_anr", "crash", "playback_stall"
  std::optional<std::string> stack;             // stack trace text
  std::optional<long long> blockedMilliseconds;
  std::optional<std::string> identity;          // event id; default "<epoch micros>-<pid>"
};

class LinuxDiagnostics {
 public:
  // Hands one record text to the MQTT side; true only when it really went to a connected
  // session (or was taken by the log batcher). A record that was not handed over stays spooled.
  using SendHook = std::function<bool(const std::string& recordText)>;
  using ConnectedHook = std::function<bool()>;

  static constexpr const char* kSpoolKey = "linux_event_spool";
  static constexpr const char* kNativeIncidentsKey = "linux_native_incidents";
  static constexpr size_t kMaxSpooled = 100;
  static constexpr size_t kMaxRecentKeys = 100;
  static constexpr size_t kMaxNativeIncidents = 50;
  static constexpr int64_t kRepeatWindowMs = 60'000;
  static constexpr Millis kHeartbeatPeriod{15'000};
  static constexpr int64_t kStallThresholdMs = 30'000;

  static LinuxDiagnostics& instance();
  // Tests: the instance forgets its heartbeat and de-duplication memory and starts afresh in the
  // same storage, so that a record or flush still suspended on it ends on live memory.
  static void resetForTests();

  LinuxDiagnostics();
  LinuxDiagnostics(const LinuxDiagnostics&) = delete;
  LinuxDiagnostics& operator=(const LinuxDiagnostics&) = delete;

  // Completes once the record is spooled, at once when dropped as a repeat, or once the
  // watchdog line is in the debug log. Fails only when the spool cannot be read or written.
  Future<void> record(const std::string& message, const std::string& type, DiagnosticsDetails details = {});

  // True when the trimmed message begins with one of the known watchdog texts.
  static bool isWatchdog(const std::string& message);

  // Starts the heartbeat and the journal scan; later calls do nothing.
  void start();

  // Sends every spooled record, in spool order, while isConnected (when given) holds and send
  // accepts them; removes exactly the records that were handed over. A flush while another
  // runs returns at once. A send that throws ends the flush with that error and removes nothing.
  Future<void> flush(SendHook send, ConnectedHook isConnected = {});

  // The journal scan started by start(): completes once each new crash of the player's user
  // unit of the last 24 hours has been reported. Never fails; already complete before start().
  Future<void> journalScanDone() const { return journalScan_; }

 private:
  Task<void> collectNativeIncidents();
  Task<void> spoolRecord(std::string message, std::string type, DiagnosticsDetails details);
  Task<void> runFlush(SendHook send, ConnectedHook isConnected);
  void heartbeatTick();
  int64_t uptimeMs() const;
  void rememberKey(const std::string& key, int64_t nowMs);
  bool isRecentRepeat(const std::string& key, int64_t nowMs) const;

  int64_t uptimeStartMicros_;
  int64_t lastTickMs_ = 0;
  TimerPtr heartbeat_;
  Future<void> journalScan_ = readyFuture();
  SerialChain recordChain_;
  bool flushing_ = false;
  std::vector<std::pair<std::string, int64_t>> recentKeys_;  // insertion order, oldest first
};

}  // namespace lv
