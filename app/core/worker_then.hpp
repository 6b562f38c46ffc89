// Work that only readies what the main loop uses later (reads a registry, loads a module) on a
// worker thread, and what must follow on the main loop there once that work is done.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <utility>

namespace lv {

// `work` runs on a worker thread and touches only what it captures or what is thread-safe;
// `then` runs afterwards in the main context of the caller.
inline void runOnWorkerThen(std::function<void()> work, std::function<void()> then) {
  struct Steps {
    std::function<void()> work, then;
  };
  auto* steps = new Steps{std::move(work), std::move(then)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<Steps*>(g_task_get_task_data(G_TASK(result)));
        if (done->then) done->then();
      },
      nullptr);
  g_task_set_task_data(task, steps, [](gpointer data) { delete static_cast<Steps*>(data); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    static_cast<Steps*>(data)->work();
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

}  // namespace lv
