#include "platform/main_dispatcher.hpp"

#include "core/clock.hpp"

namespace lv {

MainDispatcher::MainDispatcher(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

MainDispatcher::~MainDispatcher() {
  alive_->store(false);
  g_main_context_unref(context_);
}

void MainDispatcher::post(std::function<void()> fn) const {
  auto* job = new Job{std::move(fn), alive_};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_static_name(source, "lv::MainDispatcher");
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if (j->alive->load()) runGuarded(j->fn, "MainDispatcher");
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

}  // namespace lv
