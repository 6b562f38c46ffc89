#include "cms_sim/glib_loop.hpp"

namespace lvsim {

void postToMain(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      src,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(src, g_main_context_default());
  g_source_unref(src);
}

bool iterateUntil(const std::function<bool()>& done, int limitMs) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(limitMs) * 1000;
  GMainContext* ctx = g_main_context_default();
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
  }
  return true;
}

struct TimerSet::Entry {
  std::shared_ptr<State> state;
  guint id = 0;
  std::function<bool()> fn;
};

TimerSet::~TimerSet() {
  auto ids = std::move(state_->ids);
  state_->ids.clear();
  for (guint id : ids) g_source_remove(id);
}

guint TimerSet::every(int ms, std::function<bool()> fn) {
  auto* e = new Entry{state_, 0, std::move(fn)};
  e->id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(ms < 0 ? 0 : ms),
      [](gpointer p) -> gboolean {
        auto* entry = static_cast<Entry*>(p);
        // fn may destroy the owner or cancel this timer: keep what is needed afterwards.
        auto state = entry->state;
        guint id = entry->id;
        auto fn = entry->fn;
        bool again = fn();
        if (!state->ids.count(id)) return G_SOURCE_REMOVE;  // cancelled meanwhile
        if (!again) state->ids.erase(id);
        return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      e, [](gpointer p) { delete static_cast<Entry*>(p); });
  state_->ids.insert(e->id);
  return e->id;
}

guint TimerSet::after(int ms, std::function<void()> fn) {
  return every(ms, [fn = std::move(fn)] {
    fn();
    return false;
  });
}

void TimerSet::cancel(guint id) {
  if (state_->ids.erase(id)) g_source_remove(id);
}

}  // namespace lvsim
