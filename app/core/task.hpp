// C++20 coroutines on the GLib main loop.
//
//  Task<T>    lazy coroutine, runs when awaited; the child runs inline from the parent's
//             await_suspend so loops of awaits that complete at once keep a flat stack.
//  Future<T>  eager, shareable result of a started operation; any number of coroutines may
//             await it, or nobody.
//  launch()   starts a Task now and returns its Future.
//  spawn()    starts a Task<void> fire-and-forget; an escaping error goes to the
//             process-wide uncaught-error handler, never to std::terminate.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv {

// ---------------------------------------------------------------- uncaught errors
using UncaughtErrorHandler = std::function<void(const std::string& error, const std::string& stack)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
// Hands an error that nothing caught to the handler (or stderr when none is set).
void reportUncaughtError(std::exception_ptr error, const std::string& where = {});
std::string describeError(std::exception_ptr error);

// ---------------------------------------------------------------- Task
template <typename T>
class Task;

namespace detail {
struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  int inlineState = 0;  // 1: running inline from the parent; 2: finished inline
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto& pr = h.promise();
      if (pr.inlineState == 1) {
        pr.inlineState = 2;
        return std::noop_coroutine();
      }
      return pr.continuation ? pr.continuation : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename P>
bool startChild(std::coroutine_handle<P> child, std::coroutine_handle<> awaiting) {
  auto& pr = child.promise();
  pr.continuation = awaiting;
  pr.inlineState = 1;
  child.resume();
  if (pr.inlineState == 2) return false;
  pr.inlineState = 0;
  return true;
}
}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase {
    std::optional<T> value;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    template <typename U>
    void return_value(U&& v) {
      value.emplace(std::forward<U>(v));
    }
  };
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept { return detail::startChild(h_, awaiting); }
  T await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    return std::move(*h_.promise().value);
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : detail::PromiseBase {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    void return_void() noexcept {}
  };
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept { return detail::startChild(h_, awaiting); }
  void await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

// ---------------------------------------------------------------- Future
namespace detail {
struct FutureStateBase {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;
  std::vector<std::function<void()>> callbacks;
  void complete() {
    done = true;
    auto w = std::move(waiters);
    auto c = std::move(callbacks);
    for (auto& h : w) h.resume();
    for (auto& f : c) f();
  }
};
template <typename T>
struct FutureState : FutureStateBase {
  std::optional<T> value;
};
template <>
struct FutureState<void> : FutureStateBase {};
}  // namespace detail

template <typename T = void>
class Future {
 public:
  using State = detail::FutureState<T>;
  Future() : s_(std::make_shared<State>()) {}
  explicit Future(std::shared_ptr<State> s) : s_(std::move(s)) {}

  bool isDone() const { return s_->done; }
  bool failed() const { return s_->done && s_->error; }
  std::exception_ptr error() const { return s_->error; }
  // Runs fn once the future completes (at once when it already has).
  void onDone(std::function<void()> fn) const {
    if (s_->done)
      fn();
    else
      s_->callbacks.push_back(std::move(fn));
  }

  bool await_ready() const noexcept { return s_->done; }
  void await_suspend(std::coroutine_handle<> h) const { s_->waiters.push_back(h); }
  T await_resume() const {
    if (s_->error) std::rethrow_exception(s_->error);
    if constexpr (!std::is_void_v<T>) return *s_->value;
  }

  const std::shared_ptr<State>& state() const { return s_; }

 private:
  std::shared_ptr<State> s_;
};

// A promise completed by plain callback code.
template <typename T = void>
class Completer {
 public:
  Completer() : s_(std::make_shared<detail::FutureState<T>>()) {}
  Future<T> future() const { return Future<T>(s_); }
  bool isCompleted() const { return s_->done; }
  template <typename U = T>
    requires(!std::is_void_v<U>)
  void complete(U v) {
    if (s_->done) return;
    s_->value.emplace(std::move(v));
    s_->complete();
  }
  template <typename U = T>
    requires std::is_void_v<U>
  void complete() {
    if (s_->done) return;
    s_->complete();
  }
  void fail(std::exception_ptr e) {
    if (s_->done) return;
    s_->error = std::move(e);
    s_->complete();
  }

 private:
  std::shared_ptr<detail::FutureState<T>> s_;
};

namespace detail {
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { reportUncaughtError(std::current_exception(), "detached"); }
  };
};

template <typename T>
Detached runInto(Task<T> task, std::shared_ptr<FutureState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->complete();
}

inline Detached runDetached(Task<void> task, std::string where) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportUncaughtError(std::current_exception(), where);
  }
}
}  // namespace detail

// Starts the task now; its result (or error) lands in the returned future.
template <typename T>
Future<T> launch(Task<T> task) {
  auto state = std::make_shared<detail::FutureState<T>>();
  detail::runInto<T>(std::move(task), state);
  return Future<T>(state);
}

// Starts the task now and forgets it; an error that escapes goes to the uncaught-error handler.
inline void spawn(Task<void> task, std::string where = {}) { detail::runDetached(std::move(task), std::move(where)); }

template <typename T>
Future<T> readyFuture(T value) {
  Completer<T> c;
  c.complete(std::move(value));
  return c.future();
}
inline Future<void> readyFuture() {
  Completer<void> c;
  c.complete();
  return c.future();
}

// Awaits a future and swallows its error (for "after the previous one, whatever its outcome").
template <typename T>
Task<void> settle(Future<T> f) {
  try {
    co_await f;
  } catch (...) {
  }
}

}  // namespace lv
