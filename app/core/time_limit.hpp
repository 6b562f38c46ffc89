// Waiting for a started operation with an upper bound: the wait ends with a TimeLimitError
// when the operation has not finished in time; the operation itself is left running.
#pragma once

#include <stdexcept>
#include <string>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

class TimeLimitError : public std::runtime_error {
 public:
  explicit TimeLimitError(Millis limit)
      : std::runtime_error("TimeoutException after " + std::to_string(limit.count() / 1000) +
                           " s: Future not completed") {}
};

template <typename T>
Task<T> waitWithin(Future<T> operation, Millis limit) {
  if (!operation.isDone()) {
    Completer<void> ended;
    TimerPtr timer = Clock::instance().oneShot(limit, [ended]() mutable { ended.complete(); });
    operation.onDone([ended]() mutable { ended.complete(); });
    co_await ended.future();
    timer.reset();
    if (!operation.isDone()) throw TimeLimitError(limit);
  }
  if constexpr (std::is_void_v<T>) {
    co_await operation;
  } else {
    co_return co_await operation;
  }
}

}  // namespace lv
