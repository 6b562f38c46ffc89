#include "platform/main_dispatcher.hpp"

#include "core/clock.hpp"

namespace lv {

namespace {
// How long one turn of the loop runs queued closures before it lets other sources in.
constexpr gint64 kTurnBudgetMicros = 5000;
}  // namespace

MainDispatcher::MainDispatcher(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      queue_(std::make_shared<Queue>()) {}

MainDispatcher::~MainDispatcher() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(queue_->lock);
    queue_->alive = false;
    dropped.swap(queue_->jobs);
  }
  g_main_context_unref(context_);
}

void MainDispatcher::post(std::function<void()> fn) const {
  {
    std::lock_guard<std::mutex> hold(queue_->lock);
    if (!queue_->alive) return;
    queue_->jobs.push_back(std::move(fn));
    if (queue_->scheduled) return;
    queue_->scheduled = true;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_static_name(source, "lv::MainDispatcher");
  g_source_set_callback(source, &MainDispatcher::runSome, new std::shared_ptr<Queue>(queue_),
                        [](gpointer p) { delete static_cast<std::shared_ptr<Queue>*>(p); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

gboolean MainDispatcher::runSome(gpointer data) {
  Queue& queue = **static_cast<std::shared_ptr<Queue>*>(data);
  const gint64 until = g_get_monotonic_time() + kTurnBudgetMicros;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      if (!queue.alive || queue.jobs.empty()) {
        queue.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      if (g_get_monotonic_time() >= until) return G_SOURCE_CONTINUE;
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    runGuarded(job, "MainDispatcher");
  }
}

}  // namespace lv
