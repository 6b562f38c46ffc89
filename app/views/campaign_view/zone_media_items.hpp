// The media items one zone loop plays, in play order and without null entries. A campaign
// zone's loop shares its list with the content model instead of copying it: the view is built
// again at every change of the model and every few seconds, and copying a zone of hundreds of
// thousands of items each time holds the main loop up for seconds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

#include "models/compaign_model.hpp"

namespace lv::campaign_view {

class ZoneMediaItems {
 public:
  ZoneMediaItems() = default;
  ZoneMediaItems(MediaItemList items) : own_(std::move(items)) {}  // NOLINT: a list is a zone's items
  ZoneMediaItems(std::initializer_list<MediaItemPtr> items) : own_(items) {}
  // The list itself, kept alive by whoever owns it (the model's zone), never changed while shared.
  static ZoneMediaItems sharing(std::shared_ptr<const MediaItemList> items) {
    ZoneMediaItems shared;
    shared.shared_ = std::move(items);
    return shared;
  }

  const MediaItemList& list() const { return shared_ ? *shared_ : own_; }
  operator const MediaItemList&() const { return list(); }  // NOLINT: read wherever a list is
  std::size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const MediaItemPtr& operator[](std::size_t i) const { return list()[i]; }
  const MediaItemPtr& front() const { return list().front(); }
  MediaItemList::const_iterator begin() const { return list().begin(); }
  MediaItemList::const_iterator end() const { return list().end(); }
  // A list being put together; a shared one is copied first, as it is not this loop's own.
  void push_back(MediaItemPtr item) {
    if (shared_) own_ = *std::exchange(shared_, nullptr);
    own_.push_back(std::move(item));
  }

 private:
  std::shared_ptr<const MediaItemList> shared_;
  MediaItemList own_;
};

}  // namespace lv::campaign_view
