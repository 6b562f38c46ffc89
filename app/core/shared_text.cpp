#include "core/shared_text.hpp"

#include <utility>

#include "core/worker_release.hpp"

namespace lv {

namespace {
// Below this, freeing a text costs less than handing it to a worker.
constexpr std::size_t kSharedTextReleaseBytes = 1024 * 1024;
}  // namespace

SharedText shareText(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

void releaseOffLoop(SharedText text) {
  if (!text || text->size() < kSharedTextReleaseBytes || text.use_count() > 1) return;
  releaseOnWorker(std::move(text));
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
