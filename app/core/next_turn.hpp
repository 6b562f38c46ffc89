// An awaitable that resumes at the next turn of the main loop, after the work already dispatched
// in this one: a long run of steps gives the loop its turn between them.
#pragma once

#include <glib.h>

#include <coroutine>

namespace lv {

// Destroying the awaiting frame removes the pending turn.
class NextTurn {
 public:
  NextTurn() = default;
  NextTurn(const NextTurn&) = delete;
  NextTurn& operator=(const NextTurn&) = delete;
  ~NextTurn() {
    if (source_) g_source_remove(source_);
  }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &NextTurn::resume, this, nullptr);
  }
  void await_resume() noexcept {}

 private:
  static gboolean resume(gpointer data) {
    auto* self = static_cast<NextTurn*>(data);
    self->source_ = 0;
    self->handle_.resume();
    return G_SOURCE_REMOVE;
  }
  std::coroutine_handle<> handle_;
  guint source_ = 0;
};

}  // namespace lv
