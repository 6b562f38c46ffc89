// Letting go of a large value on a worker thread: freeing tens of MiB, or the hundreds of
// thousands of small allocations of a large document, would hold the main loop up.
#pragma once

#include <gio/gio.h>

#include <utility>

#include "core/memory_return.hpp"

namespace lv {

// The value must be the last holder of what it owns, or share it only with thread-safe owners.
// What it freed goes back to the system soon after (returnFreedMemorySoon).
template <class Value>
void releaseOnWorker(Value value) {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Value(std::move(value)), nullptr);
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    delete static_cast<Value*>(data);
    returnFreedMemorySoon();
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

}  // namespace lv
