// C++20 coroutines on the GLib main loop.
//
//  Task<T>    lazy coroutine, runs when awaited; the child runs inline from the parent's
//             await_suspend so loops of awaits that complete at once keep a flat stack.
//  Future<T>  eager, shareable result of a started operation; any number of coroutines may
//             await it, or nobody.
//  launch()   starts a Task now and returns its Future.
//  spawn()    starts a Task<void> fire-and-forget; an escaping error goes to the
//             process-wide uncaught-error handler, never to std::terminate.
//
// Member coroutines of an object that hands out a lifetime token (`coroutineLifetime()`, see
// LifetimeOwner) never resume once the token has expired: when what they wait for completes
// after their object is gone, the waiting chain of that object's coroutines ends instead, and
// the first awaiter outside it receives an OwnerGone error. So no line of such a coroutine runs
// on a destroyed object, whatever it waited for.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv {

// What the first awaiter outside an ended chain of coroutines receives (see the top).
class OwnerGone : public std::runtime_error {
 public:
  OwnerGone() : std::runtime_error("the object that started this step is gone") {}
};

// An object whose member coroutines stop with it: the token expires when the object goes.
template <typename O>
concept LifetimeOwner = requires(const O& owner) {
  { owner.coroutineLifetime() } -> std::convertible_to<std::weak_ptr<const void>>;
};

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
struct PromiseBase;

// Stands between what a guarded coroutine awaits and the coroutine itself: resumes it while
// its owner lives; otherwise ends it (see the top). One per guarded frame, reused by each wait.
struct Relay {
  struct promise_type {
    std::coroutine_handle<> next;  // where control goes once the relay has ended
    Relay get_return_object() noexcept { return Relay{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
        std::coroutine_handle<> next = self.promise().next;
        self.destroy();
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

// Hands control to another coroutine, leaving the current one suspended.
struct TransferTo {
  std::coroutine_handle<> target;
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept { return target; }
  void await_resume() noexcept {}
};

inline Relay relayFor(PromiseBase* guarded, std::coroutine_handle<> target);

template <typename A>
class GuardedAwait;

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  int inlineState = 0;  // 1: running inline from the parent; 2: finished inline
  // Set for member coroutines of a LifetimeOwner.
  bool guarded = false;
  std::weak_ptr<const void> owner;
  std::coroutine_handle<Relay::promise_type> relay;

  PromiseBase() = default;
  template <LifetimeOwner O, typename... Args>
  explicit PromiseBase(O& object, Args&&...) : guarded(true), owner(object.coroutineLifetime()) {}
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  ~PromiseBase() {
    if (relay) relay.destroy();
  }
  bool ownerGone() const { return guarded && owner.expired(); }
  // The handle a guarded frame gives to what it awaits.
  std::coroutine_handle<> resumeHandle(std::coroutine_handle<> self) {
    if (!guarded) return self;
    if (!relay) relay = relayFor(this, self).handle;
    return relay;
  }
  template <typename A>
  GuardedAwait<A> await_transform(A&& awaitable) noexcept {
    return GuardedAwait<A>(std::forward<A>(awaitable), *this);
  }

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

// Every co_await of a Task coroutine goes through this: a guarded frame hands its relay to
// the awaited operation instead of itself.
template <typename A>
class GuardedAwait {
 public:
  GuardedAwait(A&& awaitable, PromiseBase& promise) noexcept : inner_(awaitable), promise_(promise) {}
  bool await_ready() { return inner_.await_ready(); }
  auto await_suspend(std::coroutine_handle<> self) { return inner_.await_suspend(promise_.resumeHandle(self)); }
  decltype(auto) await_resume() { return inner_.await_resume(); }

 private:
  std::remove_reference_t<A>& inner_;  // lives in the awaiting frame for the whole co_await
  PromiseBase& promise_;
};

// Gives the relay's own promise the handle its final suspension hands control to.
struct EndInto {
  std::coroutine_handle<> next;
  bool await_ready() noexcept { return false; }
  bool await_suspend(std::coroutine_handle<Relay::promise_type> self) noexcept {
    self.promise().next = next;
    return false;
  }
  void await_resume() noexcept {}
};

inline Relay relayFor(PromiseBase* guarded, std::coroutine_handle<> target) {
  while (!guarded->ownerGone()) co_await TransferTo{target};
  // The owner is gone: the frame ends here without running another line. Its awaiter learns
  // it as an error (an awaiter of the same owner ends the same way in turn); destroying the
  // frame stays with whoever holds its Task, as always. The relay destroys itself.
  guarded->error = std::make_exception_ptr(OwnerGone());
  guarded->relay = {};
  co_await EndInto{guarded->continuation};
}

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
    using PromiseBase::PromiseBase;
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
    using PromiseBase::PromiseBase;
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
  } catch (const OwnerGone&) {
    // Its object went away while it waited: nothing is left to do, and nothing went wrong.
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
