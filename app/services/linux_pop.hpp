// Proof of play: counts finished plays per content, UTC day and reason in a queue file that
// survives restarts, and delivers the counters to the CMS in signed batches, with back-off and
// an MQTT fallback copy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/task.hpp"
#include "services/linux_atomic_json.hpp"
#include "services/linux_pop_delivery.hpp"
#include "services/linux_pop_queue.hpp"
#include "services/linux_pop_signing.hpp"

namespace lv {

class LinuxPop {
 public:
  using IsConnected = std::function<bool()>;
  using Publish = std::function<void(const std::string&)>;

  static constexpr long long kRunIntervalMs = 120000;  // between runs that ended normally
  static constexpr long long kFirstRunDelayMs = 5000;

  static LinuxPop& instance();
  LinuxPop() = default;
  ~LinuxPop();
  LinuxPop(const LinuxPop&) = delete;
  LinuxPop& operator=(const LinuxPop&) = delete;

  // Takes the API base, the code and the hooks, reads the state files once per process and
  // moves the next delivery run to 5 s from now plus a random part of the run interval (none
  // without spread). Called at every subscription of the topics.
  Future<void> start(IsConnected isConnected, const std::string& playerCode, Publish publish);
  // Counts one play; completes when the queue file has been written (callers need not wait).
  Future<void> record(PopPlay play);

  // The signing key, fetched when due; none sends unsigned. Also used by the screenshot upload.
  Task<std::optional<std::string>> _ensureKey();
  // The next key request goes out whatever the spacing (after a 401 elsewhere).
  void recheckKey() { keyRecheck_ = true; }

  // One delivery run; the delay in ms until the next one.
  Task<long long> _publishPending();
  void _schedule(long long delayMs);

  const std::string& playerCode() const { return playerCode_; }
  const PopQueue& queue() const { return queue_; }
  bool loaded() const { return loaded_; }
  int startCount() const { return starts_; }
  int failureCount() const { return failures_; }
  // Runs finished since creation, and the delay handed to the pending run timer.
  int finishedRuns() const { return finishedRuns_; }
  std::optional<long long> scheduledDelayMs() const { return scheduledDelayMs_; }
  const std::optional<std::string>& signingKey() const { return key_; }

 private:
  Task<void> _load();
  Task<void> _persist();
  std::optional<json> _readJson(const std::string& name) const;
  Task<void> _writeJson(std::string name, ordered_json value);
  std::string _newId() const;
  Task<void> _record(PopPlay play);
  Task<void> _runScheduled();
  Task<PopOutcome> _postRest(ordered_json reports, std::optional<std::string> key, std::vector<std::string> ids);
  Task<void> _mqttFallback(std::vector<PopEntry> batch, std::optional<std::string> key);
  Task<void> _requestKey(long long nowMs);
  long long _nowSec() const;
  long long _finishRun(long long delayMs);

  std::string apiBase_;
  std::string playerCode_;
  Publish publish_;
  IsConnected isConnected_;
  std::string stateDir_;
  LinuxAtomicJson writer_;
  PopQueue queue_;
  bool loaded_ = false;
  TimerPtr runTimer_;
  int failures_ = 0;
  bool busy_ = false;
  std::optional<std::string> key_;
  long long nextKeyAttemptMs_ = 0;
  bool keyRecheck_ = false;

  int starts_ = 0;
  int finishedRuns_ = 0;
  std::optional<long long> scheduledDelayMs_;
};

}  // namespace lv
