// Hands closures from foreign threads (library callback threads) to the GLib main context.
//
// post() always queues: the closure runs on the thread that iterates the context (the
// application's one thread), in the order posted. It never runs the closure on the calling
// thread (unlike g_main_context_invoke, which does so whenever the caller can acquire the
// context). Closures still queued when the dispatcher is destroyed are dropped without running.
// Queued closures run a few milliseconds' worth at a time, each batch in its own turn of the
// loop: a burst of thousands of messages must not hold everything else up until the last.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lv {

class MainDispatcher {
 public:
  explicit MainDispatcher(GMainContext* context = nullptr);
  ~MainDispatcher();
  MainDispatcher(const MainDispatcher&) = delete;
  MainDispatcher& operator=(const MainDispatcher&) = delete;

  // Thread-safe.
  void post(std::function<void()> fn) const;

 private:
  struct Queue {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;  // a source is attached to run them
    bool alive = true;
  };
  static gboolean runSome(gpointer queue);

  GMainContext* context_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace lv
