// Live data-feed binding: a composition object can show one column of a CMS data feed (a small
// table of columns and ordered rows) instead of its own text or image, stepping through the
// rows at a fixed pace. FeedBinding reads an item's "dataFeed" map, FeedRules pick rows and
// cells, and DataFeedStore fetches each watched feed once a minute and shares the latest
// document between every element that shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
  using Listener = std::function<void(const json& document)>;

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
  std::optional<json> latest(const std::string& feedId) const;
  bool polling(const std::string& feedId) const;
  bool loading(const std::string& feedId) const;

  // Tests: forget every feed and stop every poll.
  void resetForTests();

 private:
  struct Feed {
    std::map<uint64_t, Listener> listeners;
    TimerPtr timer;
    std::optional<json> latest;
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
