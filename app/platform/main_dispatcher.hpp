// Hands closures from foreign threads (library callback threads) to the GLib main context.
//
// post() always queues: it attaches an idle source to the context, so the closure runs on the
// thread that iterates it (the application's one thread), in the order posted. It never runs
// the closure on the calling thread (unlike g_main_context_invoke, which does so whenever the
// caller can acquire the context). Closures still queued when the dispatcher is destroyed are
// dropped without running.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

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
  struct Job {
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  GMainContext* context_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace lv
