// One injectable source of time: wall clock, monotonic clock, one-shot and periodic timers.
// Production uses GLib timeout sources; tests install a VirtualClock and advance it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>

#include "core/task.hpp"

namespace lv {

using WallTime = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};
using TimerPtr = std::unique_ptr<Timer>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  // Monotonic time in microseconds since an arbitrary start.
  virtual int64_t monotonicMicros() const = 0;
  // The callback runs on the main loop; an exception from it goes to the uncaught-error handler.
  virtual TimerPtr oneShot(Millis delay, std::function<void()> fn) = 0;
  virtual TimerPtr periodic(Millis interval, std::function<void()> fn) = 0;

  static Clock& instance();
  // Installs a clock for the process (tests); nullptr restores the real one.
  static void setInstance(Clock* clock);
};

int64_t nowMillis();  // wall clock of Clock::instance(), milliseconds since the epoch
int64_t nowMicros();

// Awaitable pause on Clock::instance(). Destroying the awaiting frame cancels the timer.
class Sleep {
 public:
  explicit Sleep(Millis d) : d_(d) {}
  Sleep(const Sleep&) = delete;
  bool await_ready() const noexcept { return d_.count() <= 0; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() noexcept { timer_.reset(); }

 private:
  Millis d_;
  TimerPtr timer_;
};
inline Sleep sleepFor(Millis d) { return Sleep(d); }

// Calls the function, sending an exception to the uncaught-error handler.
void runGuarded(const std::function<void()>& fn, const char* where);

// Real clock over GLib timeout sources on the default main context.
class GlibClock : public Clock {
 public:
  WallTime now() const override;
  int64_t monotonicMicros() const override;
  TimerPtr oneShot(Millis delay, std::function<void()> fn) override;
  TimerPtr periodic(Millis interval, std::function<void()> fn) override;
};

// Clock for tests: time moves only when advanced; due timers run in time order.
class VirtualClock : public Clock {
 public:
  // monotonicStart: where the monotonic clock starts (a process started later in the same boot
  // reads on from where an earlier one was).
  explicit VirtualClock(WallTime start = WallTime(std::chrono::seconds(1'800'000'000)), int64_t monotonicStart = 0);
  ~VirtualClock() override;
  WallTime now() const override { return wall_; }
  int64_t monotonicMicros() const override { return mono_; }
  TimerPtr oneShot(Millis delay, std::function<void()> fn) override;
  TimerPtr periodic(Millis interval, std::function<void()> fn) override;

  // Moves time forward by d, running every timer that falls due on the way, in order.
  void advance(Millis d);
  // Runs timers due now (delay 0) without moving time.
  void runDue() { advance(Millis(0)); }
  // Sets the wall clock (a clock correction); monotonic time and timers are not affected.
  void setWall(WallTime t) { wall_ = t; }
  size_t pendingTimers() const { return entries_.size(); }
  // How long until the earliest timer falls due (rounded up to whole milliseconds; zero when
  // one is due now), or none without timers.
  std::optional<Millis> untilNextTimer() const;

 private:
  friend class VirtualTimer;
  struct Entry {
    int64_t due;
    int64_t interval;  // 0 for one-shot
    std::function<void()> fn;
  };
  uint64_t add(int64_t delayMicros, int64_t interval, std::function<void()> fn);
  void remove(uint64_t id);
  bool has(uint64_t id) const { return entries_.count(id) > 0; }

  WallTime wall_;
  int64_t mono_ = 0;
  uint64_t nextId_ = 1;
  std::map<uint64_t, Entry> entries_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
