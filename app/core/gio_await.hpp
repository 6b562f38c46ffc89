// Awaiting GIO foo_async()/foo_finish() pairs from coroutines.
#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <functional>

namespace lv {

// GAsyncResult* r = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
//     g_file_read_async(file, G_PRIORITY_DEFAULT, cancellable, cb, ud); });
// Long operations need a GCancellable: the frame must stay alive until the callback runs.
class GAsync {
 public:
  using Starter = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit GAsync(Starter s) : start_(std::move(s)) {}
  GAsync(const GAsync&) = delete;
  ~GAsync() {
    if (res_) g_object_unref(res_);
  }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    h_ = h;
    start_(&GAsync::ready, this);
  }
  GAsyncResult* await_resume() const noexcept { return res_; }

 private:
  static void ready(GObject*, GAsyncResult* r, gpointer p) {
    auto* self = static_cast<GAsync*>(p);
    self->res_ = G_ASYNC_RESULT(g_object_ref(r));
    self->h_.resume();
  }
  Starter start_;
  GAsyncResult* res_ = nullptr;
  std::coroutine_handle<> h_;
};

// A GCancellable cancelled by a timer of Clock::instance() after the given time.
class CancelAfter {
 public:
  explicit CancelAfter(long long ms);
  CancelAfter();  // no time limit
  // Cancels `target` (shared with other timers) instead of a cancellable of its own; not armed
  // until restart().
  explicit CancelAfter(GCancellable* target);
  ~CancelAfter();
  CancelAfter(const CancelAfter&) = delete;
  GCancellable* get() const { return c_; }
  bool fired() const { return fired_; }
  // Restarts the countdown (between-chunk time-outs).
  void restart(long long ms);
  void stop();

 private:
  GCancellable* c_;
  void* timer_ = nullptr;  // Timer*
  bool fired_ = false;
};

}  // namespace lv
