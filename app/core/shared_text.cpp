#include "core/shared_text.hpp"

#include <gio/gio.h>

#include <utility>

namespace lv {

namespace {
// Below this, freeing a text costs less than handing it to a worker.
constexpr std::size_t kSharedTextReleaseBytes = 1024 * 1024;
}  // namespace

SharedText shareText(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

void releaseOffLoop(SharedText text) {
  if (!text || text->size() < kSharedTextReleaseBytes || text.use_count() > 1) return;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new SharedText(std::move(text)), nullptr);
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    delete static_cast<SharedText*>(data);
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

const std::string& SharedTextNotifier::value() const {
  static const std::string kNoText;
  return value_ ? *value_ : kNoText;
}

void SharedTextNotifier::set(SharedText text) {
  if (!text) text = shareText(std::string());
  if (text == value_ || *text == value()) {
    releaseOffLoop(std::move(text));
    return;
  }
  std::swap(text, value_);
  releaseOffLoop(std::move(text));
  notifyListeners();
}

}  // namespace lv
