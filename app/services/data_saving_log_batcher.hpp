// Holds the player's "player_logs" messages back while the device is in data-saving mode and
// sends them in batches, at most one batch every 15 minutes while the mode stays on. Every
// outgoing message is offered first; anything that is not a log record passes straight through.
// The queue lives in memory only.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

class DataSavingLogBatcher {
 public:
  using Send = std::function<void(const std::string& topic, const std::string& message)>;
  using Test = std::function<bool()>;

  static constexpr std::chrono::seconds flushInterval{900};
  static constexpr std::chrono::seconds tickInterval{30};
  static constexpr std::size_t maxQueued = 300;

  // send publishes one message now; isDataSaving and isConnected are asked at each decision.
  DataSavingLogBatcher(Send send, Test isDataSaving, Test isConnected);
  DataSavingLogBatcher(const DataSavingLogBatcher&) = delete;
  DataSavingLogBatcher& operator=(const DataSavingLogBatcher&) = delete;

  // true: the batcher took the message (the caller must not publish it); false: publish it now.
  bool offer(const std::string& topic, const std::string& message);
  // Sends the whole queue now when connected.
  void flush();
  // The batch timer's step.
  void tick();

  static bool isPlayerLog(const std::string& message);

  std::size_t queuedCount() const { return queue_.size(); }
  bool timerRunning() const { return timer_ != nullptr; }
  const std::optional<WallTime>& lastFlush() const { return lastFlush_; }

 private:
  struct Record {
    std::string message;
    std::string topic;
  };
  bool flushedRecently() const;
  void stopWhenIdle();

  Send send_;
  Test isDataSaving_;
  Test isConnected_;
  std::deque<Record> queue_;
  std::optional<WallTime> lastFlush_;
  TimerPtr timer_;
};

}  // namespace lv
