#include "widgets/feed_bound.hpp"

#include <algorithm>

#include "core/worker_then.hpp"
#include "platform/preferences.hpp"

namespace lv {

namespace {
// A cycle longer than a year never comes round on a signage screen; the cap keeps the timer's
// interval within range.
constexpr long long kLongestCycleSeconds = 366LL * 24 * 3600;
}  // namespace

FeedBound::FeedBound(FeedBinding binding, std::string itemId, std::string fallback, Builder builder,
                     DataFeedStore& store)
    : RebuildingView("FeedBound"),
      binding_(std::move(binding)),
      itemId_(std::move(itemId)),
      fallback_(std::move(fallback)),
      builder_(std::move(builder)) {
  _take(store.latest(binding_.feedId));
  watch_ = store.watch(binding_.feedId, [this](const FeedDocumentPtr& document) { _take(document); });
  _startCycle();
  if (!built_) _redraw();
}

FeedBound::~FeedBound() {
  *alive_ = nullptr;
  if (cycle_) cycle_->cancel();
}

void FeedBound::_take(const FeedDocumentPtr& document) {
  if (!document) return;
  const uint64_t asked = ++selectionsAsked_;
  if (auto ready = FeedSelection::ready(document, binding_)) {
    selection_ = std::move(*ready);
    if (rowIndex_) _redraw();  // at construction, the cycle's start draws
    return;
  }
  auto made = std::make_shared<FeedSelection>();
  std::weak_ptr<FeedBound*> alive = alive_;
  runOnWorkerThen([made, document, binding = binding_] { *made = FeedSelection::make(document, binding); },
                  [made, alive, asked] {
                    auto self = alive.lock();
                    // Only the latest document's rows are shown.
                    if (!self || !*self || (*self)->selectionsAsked_ != asked) return;
                    (*self)->selection_ = std::move(*made);
                    (*self)->_redraw();
                  });
}

void FeedBound::_startCycle() {
  std::optional<long long> saved;
  if (!binding_.enableCycleReset) {
    try {
      saved = Preferences::instance().getInt(_prefKey());
    } catch (...) {
    }
  }
  rowIndex_ = saved && *saved >= 0 ? *saved : (binding_.initialRow > 0 ? binding_.initialRow - 1 : 0);  // no overflow at the lowest number
  _redraw();
  if (binding_.fixedRow()) return;
  cycle_ = Clock::instance().periodic(std::chrono::seconds(std::min(binding_.cycleDuration, kLongestCycleSeconds)), [this] {
    if (!selection_ || !rowIndex_) return;
    rowIndex_ = selection_->next(binding_, *rowIndex_);
    _redraw();
    if (binding_.enableCycleReset) return;
    try {
      Preferences::instance().setInt(_prefKey(), *rowIndex_);
    } catch (...) {
    }
  });
}

void FeedBound::_redraw() {
  std::string value = selection_ && rowIndex_ ? selection_->valueAt(binding_, *rowIndex_) : "";
  if (value.empty()) value = fallback_;
  // The element is keyed by its value: an unchanged value keeps the element on screen.
  if (built_ && value == shown_) return;
  shown_ = std::move(value);
  built_ = true;
  rebuild();
}

GtkWidget* FeedBound::build() { return builder_(shown_); }

}  // namespace lv
