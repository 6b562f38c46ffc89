#include "core/memory_return.hpp"

#include <gio/gio.h>
#include <malloc.h>

#include <atomic>

namespace lv {

namespace {
// Long enough for the rest of a burst of releases to be over; the trim walks the whole heap.
constexpr guint kTrimDelaySeconds = 2;

std::atomic<bool>& trimPending() {
  static std::atomic<bool> pending{false};
  return pending;
}
}  // namespace

void returnFreedMemorySoon() {
  if (trimPending().exchange(true)) return;
  // A timer of the main context in real time (never the program's clock, which tests move):
  // it only hands the trim to a worker.
  g_timeout_add_seconds(kTrimDelaySeconds, [](gpointer) {
    trimPending() = false;
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer, GCancellable*) {
      malloc_trim(0);
      g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace lv
