// Live data-feed binding: a composition object can show one column of a CMS data feed (a small
// table of columns and ordered rows) instead of its own text or image, stepping through the
// rows at a fixed pace. FeedBinding reads an item's "dataFeed" map, FeedRules pick rows and
// cells, and DataFeedStore fetches each watched feed once a minute and shares the latest
// document between every element that shows it.
//
// A feed can hold a million rows: each answer is read and put in order once, off the main loop
// (FeedDocument), and every element indexes into that shared order (FeedSelection), so a step
// of the cycle costs the same for ten rows as for a million.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

struct FeedBinding {
  std::string feedId;
  std::string columnId;
  std::string rowMode = "all";  // "all", "match", or a fixed row number (1-based) as text
  std::optional<std::string> matchColumnId;
  std::optional<std::string> matchValue;
  long long initialRow = 1;
  long long step = 1;
  long long cycleDuration = 30;  // seconds
  bool enableCycleReset = false;

  // None unless the value is an object with a non-blank "feedId" and "columnId".
  static std::optional<FeedBinding> fromJson(const ordered_json& value);
  // The fixed row, or none when the binding cycles ("all", "match" or not a number).
  std::optional<long long> fixedRow() const;
};

using FeedRows = std::vector<const json*>;
using SharedFeedRows = std::shared_ptr<const FeedRows>;

// One feed answer, read: the document, its object rows in display order and its columns by id.
// Read-only once made, so it is shared between threads; the last holder lets go of it on a
// worker thread, as freeing a million rows would hold the main loop up.
class FeedDocument {
 public:
  // Linear in the document plus the sort of its rows: the store calls it off the main loop.
  static std::shared_ptr<const FeedDocument> of(json document);

  const json& value() const { return value_; }
  // The object entries of "rows", by "order_index" (missing or not a number: 0; equal indexes
  // keep the feed's order).
  const FeedRows& orderedRows() const { return rows_; }
  // The first column whose "id", as text, is the id; null when none.
  const json* column(const std::string& id) const;
  // The ordered rows whose cell in the match column reads as the match value, worked out once
  // per match column and value and kept with the document; null while nobody has worked it out.
  SharedFeedRows knownMatches(const std::string& columnId, const std::string& value) const;
  SharedFeedRows matches(const std::string& columnId, const std::string& value) const;

 private:
  explicit FeedDocument(json document);

  json value_;
  FeedRows rows_;
  std::unordered_map<std::string, const json*> columnsById_;
  mutable std::mutex matchesGuard_;
  mutable std::map<std::pair<std::string, std::string>, SharedFeedRows> matches_;
};
using FeedDocumentPtr = std::shared_ptr<const FeedDocument>;

// What one binding shows of one document: its column and its active rows. A step of the cycle
// and a value only index into them.
struct FeedSelection {
  FeedDocumentPtr document;
  const json* column = nullptr;  // null when the feed has no column of the binding's id
  SharedFeedRows rows;

  // At once when no row needs looking at (no matching, or the matches are known already);
  // none otherwise.
  static std::optional<FeedSelection> ready(const FeedDocumentPtr& document, const FeedBinding& binding);
  // Walks the rows when the binding matches: for a worker thread.
  static FeedSelection make(const FeedDocumentPtr& document, const FeedBinding& binding);

  std::string valueAt(const FeedBinding& binding, long long index) const;
  long long next(const FeedBinding& binding, long long index) const;
};

struct FeedRules {
  // The object rows of the feed, by "order_index" (missing or not a number: 0; equal indexes
  // keep the feed's order), kept to the matching rows in "match" mode.
  static std::vector<json> activeRows(const json& document, const FeedBinding& binding);
  static std::optional<json> column(const json& document, const std::string& columnId);
  static std::vector<json> columns(const json& document);
  // A cell as text: an object (or the text of one) gives its first non-empty address key.
  static std::string valueOf(const json& row, const json& column);
  static std::string valueAt(const json& document, const FeedBinding& binding, long long index);
  static long long next(const json& document, const FeedBinding& binding, long long index);
  // Whether a feed value may be shown as an image address: http(s) URLs and data: images.
  static bool isImageAddress(const std::string& value);
};

// The preference that keeps the row an element reached: "lmv_feed_<item id>_<feed id>".
std::string savedFeedRowKey(const std::string& itemId, const std::string& feedId);
// Removes the saved rows of every element not in `live` (a set of savedFeedRowKey values).
void pruneSavedFeedRows(const std::set<std::string>& live);

class DataFeedStore {
 public:
  using Listener = std::function<void(const FeedDocumentPtr& document)>;

  // Leaving the scope of a watch removes its listener; the last one leaving stops the poll.
  class Watch {
   public:
    Watch() = default;
    Watch(DataFeedStore* store, std::string feedId, uint64_t id) : store_(store), feedId_(std::move(feedId)), id_(id) {}
    Watch(Watch&& o) noexcept { *this = std::move(o); }
    Watch& operator=(Watch&& o) noexcept;
    ~Watch() { reset(); }
    void reset();

   private:
    DataFeedStore* store_ = nullptr;
    std::string feedId_;
    uint64_t id_ = 0;
  };

  static DataFeedStore& instance();

  // Every new document of the feed goes to the listener. The first listener loads the feed at
  // once and then every minute.
  Watch watch(const std::string& feedId, Listener listener);
  // The last document fetched; null when none.
  FeedDocumentPtr latest(const std::string& feedId) const;
  bool polling(const std::string& feedId) const;
  bool loading(const std::string& feedId) const;

  // Tests: forget every feed and stop every poll.
  void resetForTests();

 private:
  struct Feed {
    std::map<uint64_t, Listener> listeners;
    TimerPtr timer;
    FeedDocumentPtr latest;
    bool loading = false;
  };
  void _unwatch(const std::string& feedId, uint64_t id);
  void _start(const std::string& feedId, const std::shared_ptr<Feed>& feed);
  void _stop(Feed& feed);
  static Task<void> _load(std::string feedId, std::weak_ptr<Feed> feed);

  std::map<std::string, std::shared_ptr<Feed>> feeds_;
  uint64_t nextId_ = 1;
};

}  // namespace lv
