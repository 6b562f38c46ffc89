// The element of an item bound to a data feed: shows build(value) for the bound cell, and the
// item's own text or image (the fallback) while no value is known. It follows the feed for as
// long as it is on screen, steps through the rows every cycleDuration seconds unless it shows
// a fixed row, and keeps the row it reached in a preference so a restart goes on from there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/data_feed_binding.hpp"
#include "widgets/rebuilding_view.hpp"

namespace lv {

class FeedBound : public RebuildingView {
 public:
  using Builder = std::function<GtkWidget*(const std::string& value)>;
  FeedBound(FeedBinding binding, std::string itemId, std::string fallback, Builder builder,
            DataFeedStore& store = DataFeedStore::instance());
  ~FeedBound() override;

  // What the element shows now (the fallback when no value is known).
  const std::string& shownValue() const { return shown_; }
  std::optional<long long> rowIndex() const { return rowIndex_; }

 private:
  GtkWidget* build() override;
  void _take(const FeedDocumentPtr& document);
  void _startCycle();
  void _redraw();
  std::string _prefKey() const { return savedFeedRowKey(itemId_, binding_.feedId); }

  FeedBinding binding_;
  std::string itemId_;
  std::string fallback_;
  Builder builder_;
  DataFeedStore::Watch watch_;
  TimerPtr cycle_;
  // What the binding shows of the latest document; the document's rows are matched off the
  // main loop when the binding matches on a column, and the element shows what it showed until
  // then.
  std::optional<FeedSelection> selection_;
  uint64_t selectionsAsked_ = 0;
  std::shared_ptr<FeedBound*> alive_ = std::make_shared<FeedBound*>(this);
  std::optional<long long> rowIndex_;
  std::string shown_;
  bool built_ = false;
};

}  // namespace lv
