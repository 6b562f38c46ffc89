// Awaiting a future for at most a given time (on Clock::instance()).
#pragma once

#include <memory>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

class WaitTimedOut : public std::runtime_error {
 public:
  WaitTimedOut() : std::runtime_error("timed out") {}
};

// Completes with the future, or fails with WaitTimedOut when it has not completed in time.
// The future itself goes on; its late outcome is dropped.
inline Task<void> awaitWithin(Future<void> future, Millis limit) {
  struct Race {
    Completer<void> done;
    TimerPtr timer;
  };
  auto race = std::make_shared<Race>();
  std::weak_ptr<Race> weak = race;
  race->timer = Clock::instance().oneShot(limit, [weak] {
    if (auto r = weak.lock(); r && !r->done.isCompleted())
      r->done.fail(std::make_exception_ptr(WaitTimedOut()));
  });
  std::weak_ptr<detail::FutureState<void>> state = future.state();
  future.onDone([race, state] {
    race->timer.reset();
    auto s = state.lock();
    if (race->done.isCompleted() || !s) return;
    if (s->error)
      race->done.fail(s->error);
    else
      race->done.complete();
  });
  co_await race->done.future();
}

}  // namespace lv
