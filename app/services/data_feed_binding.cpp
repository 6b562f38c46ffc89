#include "services/data_feed_binding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_decoding.hpp"
#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/worker_release.hpp"
#include "core/worker_then.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {

constexpr auto kPollInterval = std::chrono::seconds(60);
constexpr long long kLoadLimitMs = 15000;
const char* const kSavedRowPrefix = "lmv_feed_";

// A number cut to a whole number, or a text holding one; the fallback otherwise.
long long wholeNumberOr(const ordered_json& map, const char* key, long long fallback) {
  auto it = map.find(key);
  if (it == map.end()) return fallback;
  if (it->is_number_integer()) return it->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                                     it->get<unsigned long long>(), std::numeric_limits<long long>::max()))
                                                               : it->get<long long>();
  if (it->is_number_float()) {
    double d = std::trunc(it->get<double>());
    if (!std::isfinite(d)) return fallback;
    // Clamped, so a huge value never overflows the conversion.
    d = std::clamp(d, -9.0e18, 9.0e18);
    return static_cast<long long>(d);
  }
  if (it->is_string()) return parseStrictInt(it->get<std::string>()).value_or(fallback);
  return fallback;
}

long long positiveModulo(long long value, long long count) {
  long long r = value % count;
  return r < 0 ? r + count : r;
}

// The feed proper: the document's "dataFeed" object, else the document itself.
const json* feedOf(const json& document) {
  if (!document.is_object()) return nullptr;
  auto it = document.find("dataFeed");
  if (it != document.end() && it->is_object()) return &*it;
  return &document;
}

const json* entriesOf(const json& document, const char* key) {
  const json* feed = feedOf(document);
  if (!feed) return nullptr;
  auto it = feed->find(key);
  return it != feed->end() && it->is_array() ? &*it : nullptr;
}

std::vector<json> objectEntries(const json& document, const char* key) {
  std::vector<json> out;
  if (const json* entries = entriesOf(document, key))
    for (const auto& entry : *entries)
      if (entry.is_object()) out.push_back(entry);
  return out;
}

double orderIndexOf(const json& row) {
  auto it = row.find("order_index");
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The object rows in display order: each index read once, then a stable sort of the pairs.
FeedRows orderedRowsOf(const json& document) {
  std::vector<std::pair<double, const json*>> keyed;
  if (const json* rows = entriesOf(document, "rows")) {
    keyed.reserve(rows->size());
    for (const auto& row : *rows)
      if (row.is_object()) keyed.emplace_back(orderIndexOf(row), &row);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FeedRows out;
  out.reserve(keyed.size());
  for (const auto& [index, row] : keyed) out.push_back(row);
  return out;
}

const json* firstColumnOf(const json& document, const std::string& columnId) {
  if (const json* columns = entriesOf(document, "columns"))
    for (const auto& c : *columns) {
      if (!c.is_object()) continue;
      auto id = c.find("id");
      if (id != c.end() && textForm(*id) == columnId) return &c;
    }
  return nullptr;
}

bool matchesRows(const FeedBinding& binding) {
  return binding.rowMode == "match" && binding.matchColumnId && !binding.matchColumnId->empty() &&
         binding.matchValue && !binding.matchValue->empty();
}

// The row's cell in the column: under the column's name when that key is present (even with a
// null value), else under its id.
const json* cellOf(const json& row, const json& column) {
  auto values = row.find("column_values");
  if (values == row.end() || !values->is_object()) return nullptr;
  auto name = column.find("name");
  if (name != column.end()) {
    auto cell = values->find(textForm(*name));
    if (cell != values->end()) return &*cell;
  }
  auto id = column.find("id");
  if (id != column.end()) {
    auto cell = values->find(textForm(*id));
    if (cell != values->end()) return &*cell;
  }
  return nullptr;
}

std::string addressOf(const json& object) {
  for (const char* key : {"dataUrl", "url", "src", "fileUrl", "link"}) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    std::string text = textForm(*it);
    if (!text.empty()) return text;
  }
  return encodeJson(object);
}

// The rows whose cell in the column, written as text (a missing cell written "null"), is the
// value exactly.
FeedRows matchingRows(const FeedRows& rows, const json& column, const std::string& value) {
  FeedRows kept;
  for (const json* row : rows) {
    const json* cell = cellOf(*row, column);
    if ((cell ? textForm(*cell) : std::string("null")) == value) kept.push_back(row);
  }
  return kept;
}

// The rows the binding shows of the ordered rows (the ordered rows themselves unless it matches
// on a column the feed has).
FeedRows activeRowsOf(const json& document, FeedRows ordered, const FeedBinding& binding) {
  if (!matchesRows(binding)) return ordered;
  const json* matchColumn = firstColumnOf(document, *binding.matchColumnId);
  return matchColumn ? matchingRows(ordered, *matchColumn, *binding.matchValue) : ordered;
}

}  // namespace

// ---------------------------------------------------------------- binding

std::optional<FeedBinding> FeedBinding::fromJson(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  FeedBinding b;
  auto feedId = memberTextIfAny(value, "feedId");
  auto columnId = memberTextIfAny(value, "columnId");
  if (!feedId || trim(*feedId).empty() || !columnId || trim(*columnId).empty()) return std::nullopt;
  b.feedId = *feedId;
  b.columnId = *columnId;
  b.rowMode = memberTextIfAny(value, "rowMode").value_or("all");
  b.matchColumnId = memberTextIfAny(value, "matchColumnId");
  b.matchValue = memberTextIfAny(value, "matchValue");
  b.initialRow = wholeNumberOr(value, "initialRow", 1);
  b.step = std::max(1LL, wholeNumberOr(value, "step", 1));
  b.cycleDuration = std::max(1LL, wholeNumberOr(value, "cycleDuration", 30));
  auto reset = value.find("enableCycleReset");
  b.enableCycleReset = reset != value.end() && reset->is_boolean() && reset->get<bool>();
  return b;
}

std::optional<long long> FeedBinding::fixedRow() const {
  if (rowMode == "all" || rowMode == "match") return std::nullopt;
  return parseStrictInt(rowMode);
}

// ---------------------------------------------------------------- rules

std::vector<json> FeedRules::columns(const json& document) { return objectEntries(document, "columns"); }

std::optional<json> FeedRules::column(const json& document, const std::string& columnId) {
  if (const json* c = firstColumnOf(document, columnId)) return *c;
  return std::nullopt;
}

std::vector<json> FeedRules::activeRows(const json& document, const FeedBinding& binding) {
  std::vector<json> out;
  for (const json* row : activeRowsOf(document, orderedRowsOf(document), binding)) out.push_back(*row);
  return out;
}

std::string FeedRules::valueOf(const json& row, const json& column) {
  const json* cell = cellOf(row, column);
  if (!cell) return "";
  if (cell->is_string()) {
    const std::string& text = cell->get_ref<const std::string&>();
    if (startsWith(trim(text), "{")) {
      auto parsed = parseJson(text);
      if (parsed && parsed->is_object()) return addressOf(*parsed);
    }
    return text;
  }
  if (cell->is_object()) return addressOf(*cell);
  return textForm(*cell);
}

namespace {

std::string valueIn(const FeedRows& rows, const json* column, const FeedBinding& binding, long long index) {
  if (!column || rows.empty()) return "";
  const long long count = static_cast<long long>(rows.size());
  if (auto fixed = binding.fixedRow()) {
    long long row = std::max(1LL, *fixed) - 1;
    return row < count ? FeedRules::valueOf(*rows[static_cast<size_t>(row)], *column) : "";
  }
  return FeedRules::valueOf(*rows[static_cast<size_t>(positiveModulo(index, count))], *column);
}

long long nextIn(const FeedRows& rows, const FeedBinding& binding, long long index) {
  if (rows.empty()) return index;
  const long long count = static_cast<long long>(rows.size());
  // Both terms reduced first, so a large step or index never overflows.
  return positiveModulo(positiveModulo(index, count) + positiveModulo(binding.step, count), count);
}

}  // namespace

std::string FeedRules::valueAt(const json& document, const FeedBinding& binding, long long index) {
  const json* col = firstColumnOf(document, binding.columnId);
  if (!col) return "";
  return valueIn(activeRowsOf(document, orderedRowsOf(document), binding), col, binding, index);
}

long long FeedRules::next(const json& document, const FeedBinding& binding, long long index) {
  return nextIn(activeRowsOf(document, orderedRowsOf(document), binding), binding, index);
}

// ---------------------------------------------------------------- read documents

FeedDocument::FeedDocument(json document) : value_(std::move(document)), rows_(orderedRowsOf(value_)) {
  if (const json* columns = entriesOf(value_, "columns"))
    for (const auto& c : *columns) {
      if (!c.is_object()) continue;
      auto id = c.find("id");
      if (id != c.end()) columnsById_.try_emplace(textForm(*id), &c);
    }
}

FeedDocumentPtr FeedDocument::of(json document) {
  return FeedDocumentPtr(new FeedDocument(std::move(document)),
                         [](const FeedDocument* d) { releaseOnWorker(std::unique_ptr<const FeedDocument>(d)); });
}

const json* FeedDocument::column(const std::string& id) const {
  auto it = columnsById_.find(id);
  return it == columnsById_.end() ? nullptr : it->second;
}

SharedFeedRows FeedDocument::knownMatches(const std::string& columnId, const std::string& value) const {
  std::lock_guard<std::mutex> lock(matchesGuard_);
  auto it = matches_.find({columnId, value});
  return it == matches_.end() ? nullptr : it->second;
}

SharedFeedRows FeedDocument::matches(const std::string& columnId, const std::string& value) const {
  if (auto known = knownMatches(columnId, value)) return known;
  const json* matchColumn = column(columnId);
  // The rows point into this document, which outlives every selection that holds them.
  auto rows = std::make_shared<const FeedRows>(matchColumn ? matchingRows(rows_, *matchColumn, value) : rows_);
  std::lock_guard<std::mutex> lock(matchesGuard_);
  return matches_.try_emplace({columnId, value}, std::move(rows)).first->second;
}

std::optional<FeedSelection> FeedSelection::ready(const FeedDocumentPtr& document, const FeedBinding& binding) {
  FeedSelection s;
  s.document = document;
  s.column = document->column(binding.columnId);
  if (!matchesRows(binding) || !document->column(*binding.matchColumnId)) {
    // Shares the document's own order, and keeps the document alive with it.
    s.rows = SharedFeedRows(document, &document->orderedRows());
    return s;
  }
  s.rows = document->knownMatches(*binding.matchColumnId, *binding.matchValue);
  if (!s.rows) return std::nullopt;
  return s;
}

FeedSelection FeedSelection::make(const FeedDocumentPtr& document, const FeedBinding& binding) {
  if (auto s = ready(document, binding)) return std::move(*s);
  FeedSelection s;
  s.document = document;
  s.column = document->column(binding.columnId);
  s.rows = document->matches(*binding.matchColumnId, *binding.matchValue);
  return s;
}

std::string FeedSelection::valueAt(const FeedBinding& binding, long long index) const {
  return rows ? valueIn(*rows, column, binding, index) : "";
}

long long FeedSelection::next(const FeedBinding& binding, long long index) const {
  return rows ? nextIn(*rows, binding, index) : index;
}

bool FeedRules::isImageAddress(const std::string& value) {
  std::string v = toLower(trim(value));
  return startsWith(v, "https://") || startsWith(v, "http://") || startsWith(v, "data:image/");
}

// ---------------------------------------------------------------- saved rows

std::string savedFeedRowKey(const std::string& itemId, const std::string& feedId) {
  return kSavedRowPrefix + itemId + "_" + feedId;
}

void pruneSavedFeedRows(const std::set<std::string>& live) {
  Preferences& prefs = Preferences::instance();
  for (const std::string& key : prefs.keysWithPrefix(kSavedRowPrefix))
    if (!live.count(key)) prefs.remove(key);
}

// ---------------------------------------------------------------- store

DataFeedStore::Watch& DataFeedStore::Watch::operator=(Watch&& o) noexcept {
  if (this == &o) return *this;
  reset();
  store_ = o.store_;
  feedId_ = std::move(o.feedId_);
  id_ = o.id_;
  o.store_ = nullptr;
  return *this;
}

void DataFeedStore::Watch::reset() {
  if (store_) store_->_unwatch(feedId_, id_);
  store_ = nullptr;
}

DataFeedStore& DataFeedStore::instance() {
  static DataFeedStore store;
  return store;
}

DataFeedStore::Watch DataFeedStore::watch(const std::string& feedId, Listener listener) {
  auto& feed = feeds_[feedId];
  if (!feed) feed = std::make_shared<Feed>();
  uint64_t id = nextId_++;
  feed->listeners[id] = std::move(listener);
  if (feed->listeners.size() == 1) _start(feedId, feed);
  return Watch(this, feedId, id);
}

void DataFeedStore::_unwatch(const std::string& feedId, uint64_t id) {
  auto it = feeds_.find(feedId);
  if (it == feeds_.end()) return;
  Feed& feed = *it->second;
  if (feed.listeners.erase(id) && feed.listeners.empty()) _stop(feed);
}

FeedDocumentPtr DataFeedStore::latest(const std::string& feedId) const {
  auto it = feeds_.find(feedId);
  if (it == feeds_.end()) return nullptr;
  return it->second->latest;
}

bool DataFeedStore::polling(const std::string& feedId) const {
  auto it = feeds_.find(feedId);
  return it != feeds_.end() && it->second->timer && it->second->timer->active();
}

bool DataFeedStore::loading(const std::string& feedId) const {
  auto it = feeds_.find(feedId);
  return it != feeds_.end() && it->second->loading;
}

void DataFeedStore::resetForTests() {
  for (auto& [id, feed] : feeds_) _stop(*feed);
  feeds_.clear();
}

void DataFeedStore::_start(const std::string& feedId, const std::shared_ptr<Feed>& feed) {
  if (feed->timer) return;
  std::weak_ptr<Feed> weak = feed;
  auto load = [feedId, weak] {
    auto f = weak.lock();
    // One request at a time: a slow answer is not overtaken by the next poll.
    if (!f || f->loading) return;
    f->loading = true;
    spawn(_load(feedId, weak), "data feed");
  };
  feed->timer = Clock::instance().periodic(kPollInterval, load);
  load();
}

void DataFeedStore::_stop(Feed& feed) {
  if (feed.timer) feed.timer->cancel();
  feed.timer.reset();
}

namespace {

// The answer read and put in order on a worker thread; null when it is not JSON. The text is let
// go of there too.
Future<FeedDocumentPtr> readFeedOffLoop(std::string body) {
  Completer<FeedDocumentPtr> done;
  auto text = std::make_shared<std::string>(std::move(body));
  auto read = std::make_shared<FeedDocumentPtr>();
  runOnWorkerThen(
      [text, read] {
        if (auto document = parseJson(*text)) *read = FeedDocument::of(std::move(*document));
        std::string().swap(*text);
      },
      [read, done]() mutable { done.complete(std::move(*read)); });
  return done.future();
}

}  // namespace

Task<void> DataFeedStore::_load(std::string feedId, std::weak_ptr<Feed> weak) {
  HttpRequest request;
  request.url = apiBaseUrl() + "data-feed/" + encodeUriComponent(feedId);
  request.timeouts.totalMs = kLoadLimitMs;
  FeedDocumentPtr document;
  try {
    HttpResponse response = co_await HttpClient::instance().send(request);
    if (response.ok()) document = co_await readFeedOffLoop(std::move(response.body));
  } catch (...) {
  }
  auto feed = weak.lock();
  if (!feed) co_return;
  feed->loading = false;
  // Failures leave the last good document in place; the next poll tries again.
  if (!document) co_return;
  feed->latest = document;
  auto listeners = feed->listeners;
  for (auto& [id, listener] : listeners)
    if (feed->listeners.count(id)) listener(document);
}

}  // namespace lv
