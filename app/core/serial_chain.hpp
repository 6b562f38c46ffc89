// Runs operations on one resource one after another, in call order. A failed operation
// never blocks the next; each caller's future carries its own operation's outcome.
#pragma once

#include <functional>

#include "core/task.hpp"

namespace lv {

class SerialChain {
 public:
  template <typename T>
  Future<T> enqueue(std::function<Task<T>()> op) {
    Future<void> previous = last_;
    Future<T> result = launch(runAfter<T>(previous, std::move(op)));
    Completer<void> settled;
    result.onDone([settled]() mutable { settled.complete(); });
    last_ = settled.future();
    return result;
  }
  Future<void> enqueueVoid(std::function<Task<void>()> op) { return enqueue<void>(std::move(op)); }
  // Completes once everything queued so far has finished.
  Future<void> idle() const { return last_; }

 private:
  template <typename T>
  static Task<T> runAfter(Future<void> previous, std::function<Task<T>()> op) {
    co_await settle(previous);
    if constexpr (std::is_void_v<T>) {
      co_await op();
    } else {
      co_return co_await op();
    }
  }
  Future<void> last_ = readyFuture();
};

}  // namespace lv
