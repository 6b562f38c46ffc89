// The simulator's ties to the GLib main loop: posting work from foreign threads, timers that
// die with their owner, and running the loop until a condition holds. Real time only: the
// simulator keeps its own pace when a test installs a virtual clock for the player.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <set>

namespace lvsim {

// Thread-safe: queues fn on the default main context (always queued, never run inline).
void postToMain(std::function<void()> fn);

// Iterates the default main context until done() or limitMs of real time; false on time-out.
bool iterateUntil(const std::function<bool()>& done, int limitMs);

// GLib timeouts owned by one object; the destructor removes those still pending.
class TimerSet {
 public:
  TimerSet() = default;
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;
  ~TimerSet();
  guint after(int ms, std::function<void()> fn);
  // Runs fn every ms until it returns false.
  guint every(int ms, std::function<bool()> fn);
  void cancel(guint id);

 private:
  struct Entry;
  struct State {
    std::set<guint> ids;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lvsim
