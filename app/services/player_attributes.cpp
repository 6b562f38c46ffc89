#include "services/player_attributes.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/json_text.hpp"
#include "core/next_turn.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "core/worker_release.hpp"
#include "core/worker_then.hpp"
#include "utils/iso_calendar.hpp"

namespace lv {

namespace {

bool isPlainValue(const json& v) { return v.is_string() || v.is_number() || v.is_boolean(); }

// UTC ISO-8601 with milliseconds, and microseconds when there are any.
std::string isoUtcFraction(WallTime t) {
  LocalParts p = utcParts(t);
  char buf[64];
  if (p.microsecond % 1000)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.microsecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.microsecond / 1000);
  return buf;
}

// Times are kept to the microsecond, as they are written to the file.
WallTime toMicrosecond(WallTime t) { return fromMicros(toMicros(t)); }

}  // namespace

// ---------------------------------------------------------------- AttrValue
std::optional<AttrValue> AttrValue::fromJson(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto v = entry.find("value");
  if (v == entry.end() || !isPlainValue(*v)) return std::nullopt;
  auto t = entry.find("updated_at");
  auto when = parseIsoCalendarTime(t == entry.end() ? std::string() : textForm(*t));
  if (!when) return std::nullopt;
  auto s = entry.find("source");
  std::string source = (s == entry.end() || s->is_null()) ? "manual" : textForm(*s);
  return AttrValue{*v, when->instant, std::move(source)};
}

ordered_json AttrValue::toJson() const {
  ordered_json j = ordered_json::object();
  j["value"] = value;
  j["updated_at"] = isoUtcFraction(updated_at);
  j["source"] = source;
  return j;
}

// ---------------------------------------------------------------- PlayerAttributes
bool PlayerAttributes::keyMatches(const std::string& key) { return isLowerName(key, 64); }

PlayerAttributes& PlayerAttributes::instance() {
  static PlayerAttributes* store = new PlayerAttributes();  // lives until the process ends
  return *store;
}

Future<void> PlayerAttributes::load() {
  directory_ = Paths::get().stateDir;
  if (loaded_) return firstLoad_;
  loaded_ = true;
  std::string path = joinPath(*directory_, "attrs.json");
  firstLoad_ = chain_.enqueueVoid([this, path]() { return _readFile(this, path); });
  return firstLoad_;
}

namespace {
// The records of the file that the store takes, in file order: entries whose key and record
// read, and of more than the store keeps, the newest (the oldest go, as the store's cap has it).
// A pure function of the file: run on a worker thread, whatever the file's size.
std::vector<std::pair<std::string, AttrValue>> readAttributesFile(const std::string& path) {
  std::vector<std::pair<std::string, AttrValue>> records;
  if (!fileExists(path)) return records;
  auto text = readFileText(path);
  std::optional<ordered_json> file = text ? parseOrderedJson(*text) : std::nullopt;
  text.reset();
  if (!file || !file->is_object()) return records;
  for (const auto& [key, entry] : file->items()) {
    if (!PlayerAttributes::keyMatches(key)) continue;
    if (auto record = AttrValue::fromJson(json(entry))) records.emplace_back(key, std::move(*record));
  }
  if (records.size() <= PlayerAttributes::maxAttributes) return records;
  std::vector<size_t> byAge(records.size());
  for (size_t i = 0; i < byAge.size(); ++i) byAge[i] = i;
  std::stable_sort(byAge.begin(), byAge.end(),
                   [&](size_t a, size_t b) { return records[a].second.updated_at < records[b].second.updated_at; });
  std::vector<bool> kept(records.size(), false);
  for (size_t i = records.size() - PlayerAttributes::maxAttributes; i < byAge.size(); ++i) kept[byAge[i]] = true;
  std::vector<std::pair<std::string, AttrValue>> newest;
  newest.reserve(PlayerAttributes::maxAttributes);
  for (size_t i = 0; i < records.size(); ++i)
    if (kept[i]) newest.push_back(std::move(records[i]));
  return newest;
}
}  // namespace

// The file is read and its records checked off the main loop: a damaged or planted file of tens
// of MiB costs the loop nothing, and what it hands back is at most the store's own size.
Task<void> PlayerAttributes::_readFile(PlayerAttributes* self, std::string path) {
  auto records = std::make_shared<std::vector<std::pair<std::string, AttrValue>>>();
  Completer<void> done;
  Future<void> read = done.future();
  runOnWorkerThen([records, path] { *records = readAttributesFile(path); }, [done]() mutable { done.complete(); });
  co_await read;
  self->_applyFile(std::move(*records));
}

void PlayerAttributes::_applyFile(std::vector<std::pair<std::string, AttrValue>> records) {
  const bool changedBeforeRead = clearedBeforeRead_ || !removedBeforeRead_.empty() || !order_.empty();
  if (!clearedBeforeRead_) {
    for (auto& [key, record] : records) {
      if (const AttrValue* held = find(key)) {
        // Written in this run before the read: only a later file value replaces it.
        if (record.updated_at <= held->updated_at) continue;
      } else if (removedBeforeRead_.count(key)) {
        continue;
      }
      put(key, std::move(record));
    }
  }
  fileRead_ = true;
  clearedBeforeRead_ = false;
  removedBeforeRead_.clear();
  // The file still holds what those early changes replaced: bring it up to date.
  if (changedBeforeRead) _persist();
}

bool PlayerAttributes::applyFromCms(const json& data) {
  CmsAttributeUpdate update = _readCmsUpdate(data, std::max(maxAttributes, size()));
  return _applyCmsUpdate(update);
}

Future<bool> PlayerAttributes::takeFromCms(json data) {
  auto count = [&](const char* member) -> size_t {
    auto it = data.is_object() ? data.find(member) : data.end();
    return it == data.end() || !it->is_structured() ? 0 : it->size();
  };
  // Before the file is read, the store may still grow past the cap by the read; afterwards every
  // change keeps it within maxAttributes, so what is held now bounds what is held when applied.
  const bool large = fileRead_ && count("attrs") + count("removed") >= kCmsEntriesOffLoop;
  const size_t held = std::max(maxAttributes, size());
  auto update = std::make_shared<CmsAttributeUpdate>();
  Completer<bool> applied;
  cmsUpdates_.runOffLoopWhen(
      large, [update, held, data = std::move(data)]() mutable {
        *update = _readCmsUpdate(data, held);
        data = json();
      },
      [this, update, applied]() mutable {
        applied.complete(_applyCmsUpdate(*update));
        releaseOnWorker(std::move(update));
      });
  return applied.future();
}

namespace {
// Of the entries of one update that the store would take in, those that can still be held once
// the cap has dropped the oldest: every entry with `held + maxAttributes` others ranked above it
// (a later time, or the same time and later in the data) is dropped by the cap however the store
// stands, since at most `held` of those others can name a key the store holds and so keep an
// earlier place: at least maxAttributes new keys rank above it. True for each entry kept.
std::vector<bool> entriesThatCanStay(const std::vector<WallTime>& times, size_t held, size_t cap) {
  const size_t keep = held + cap;
  std::vector<bool> kept(times.size(), true);
  if (times.size() <= keep) return kept;
  std::vector<size_t> order(times.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto later = [&](size_t a, size_t b) { return times[a] != times[b] ? times[a] > times[b] : a > b; };
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), later);
  for (size_t i = keep; i < order.size(); ++i) kept[order[i]] = false;
  return kept;
}
}  // namespace

CmsAttributeUpdate PlayerAttributes::_readCmsUpdate(const json& data, size_t held) {
  CmsAttributeUpdate update;
  if (!data.is_object()) return update;
  update.isObject = true;
  auto removed = data.find("removed");
  if (removed != data.end() && removed->is_array()) {
    update.removed.reserve(removed->size());
    for (const auto& element : *removed)
      update.removed.insert(element.is_string() ? element.get<std::string>() : textForm(element));
  }
  auto attrs = data.find("attrs");
  if (attrs == data.end() || !attrs->is_object()) return update;
  struct Read {
    const std::string* key;
    AttrValue record;
    bool removedAgain;  // taken in, then removed by the same update
  };
  std::vector<Read> read;
  std::vector<WallTime> times;  // of the entries that are not removed again, in their order
  size_t removedAgain = 0;
  for (const auto& [key, entry] : attrs->items()) {
    if (!keyMatches(key)) continue;
    auto record = AttrValue::fromJson(entry);
    if (!record) continue;
    // A key in both lists ends up removed; it only counts for whether the update changed
    // anything, and of more than `held` such keys one always names a key the store lacks.
    const bool again = update.removed.count(key) > 0;
    if (again && removedAgain++ > held) continue;
    if (!again) times.push_back(record->updated_at);
    read.push_back(Read{&key, std::move(*record), again});
  }
  const std::vector<bool> kept = entriesThatCanStay(times, held, maxAttributes);
  size_t next = 0;  // index into kept
  for (Read& r : read) {
    if (!r.removedAgain && !kept[next++]) continue;
    update.entries.emplace_back(*r.key, _clip(std::move(r.record)));
  }
  return update;
}

bool PlayerAttributes::_applyCmsUpdate(CmsAttributeUpdate& update) {
  if (!update.isObject) return false;
  bool changed = false;
  for (auto& [key, record] : update.entries) {
    const AttrValue* held = find(key);
    if (held && !(record.updated_at > held->updated_at)) continue;  // equal times keep the stored value
    put(key, std::move(record));
    changed = true;
  }
  if (!update.removed.empty()) {
    std::unordered_set<std::string> dropped;
    for (const auto& key : order_)
      if (update.removed.count(key)) dropped.insert(key);
    for (const auto& key : dropped) values_.erase(key);
    if (!fileRead_) {
      if (removedBeforeRead_.empty())
        removedBeforeRead_.swap(update.removed);
      else
        removedBeforeRead_.insert(update.removed.begin(), update.removed.end());
    }
    if (!dropped.empty()) {
      _dropFromOrder(dropped);
      changed = true;
    }
  }
  _enforceCap();
  if (changed) _changed();
  return changed;
}

ordered_json PlayerAttributes::setFromPlugin(const std::string& source, const json& values) {
  ordered_json accepted = ordered_json::object();
  setFromPlugin(source, values, accepted);
  return accepted;
}

size_t PlayerAttributes::setFromPlugin(const std::string& source, const json& values, ordered_json& report) {
  if (!values.is_object()) return 0;
  const WallTime now = toMicrosecond(Clock::instance().now());
  struct Accepted {
    const std::string* key;
    json value;
    bool held;  // the store holds the key already
  };
  std::vector<Accepted> accepted;
  size_t added = 0;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!keyMatches(it.key()) || !isPlainValue(*it)) continue;
    const bool held = values_.count(it.key()) > 0;
    if (!held) ++added;
    accepted.push_back(Accepted{&it.key(), _clipped(*it), held});
  }
  if (accepted.empty()) {
    _enforceCap();
    return 0;
  }
  // Every record of one write has the same time, so when a write brings more new keys than the
  // store keeps, the cap would drop all but its last maxAttributes new ones at once (the oldest,
  // those of one time in their order): they are not taken in at all. A page may send tens of
  // thousands of keys in one call.
  size_t passedOver = added > maxAttributes ? added - maxAttributes : 0;
  if (!report.is_object()) report = ordered_json::object();
  auto& into = report.get_ref<ordered_json::object_t&>();
  // Room for all at once: growing one member at a time would copy every waiting key again.
  if (into.capacity() - into.size() < accepted.size())
    into.reserve(std::max(into.size() + accepted.size(), 2 * into.capacity()));
  for (Accepted& entry : accepted) {
    if (!entry.held && passedOver > 0)
      --passedOver;
    else
      put(*entry.key, AttrValue{entry.value, now, source});
    ordered_json value(std::move(entry.value));
    auto placed = into.emplace(*entry.key, std::move(value));
    if (!placed.second) placed.first->second = std::move(value);
  }
  _enforceCap();
  _changed();
  return accepted.size();
}

void PlayerAttributes::clear() {
  if (!fileRead_) clearedBeforeRead_ = true;
  if (order_.empty()) return;
  order_.clear();
  values_.clear();
  _changed();
}

ordered_json PlayerAttributes::plainValues() const {
  ordered_json out = ordered_json::object();
  for (const auto& key : order_) out[key] = values_.at(key).value;
  return out;
}

bool PlayerAttributes::matches(const std::optional<std::string>& op,
                               const std::optional<std::vector<std::string>>& values) const {
  return evaluate(op, values, [this](const std::string& key) {
    const AttrValue* a = find(key);
    return a ? a->value : json(nullptr);
  });
}

bool PlayerAttributes::evaluate(const std::optional<std::string>& op,
                                const std::optional<std::vector<std::string>>& values, const AttributeLookup& lookup) {
  return attributeRuleMatches(op, values, lookup);
}

uint64_t PlayerAttributes::addListener(std::function<void()> listener) {
  return listeners_.addListener([listener = std::move(listener)]() {
    try {
      listener();
    } catch (...) {
      // A failing listener must not keep the others from hearing of the change.
    }
  });
}

void PlayerAttributes::removeListener(uint64_t id) { listeners_.removeListener(id); }

std::vector<std::pair<std::string, AttrValue>> PlayerAttributes::attributes() const {
  std::vector<std::pair<std::string, AttrValue>> out;
  out.reserve(order_.size());
  for (const auto& key : order_) out.emplace_back(key, values_.at(key));
  return out;
}

const AttrValue* PlayerAttributes::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void PlayerAttributes::put(const std::string& key, AttrValue record) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = std::move(record);  // a replaced value keeps its place
    return;
  }
  order_.push_back(key);
  values_.emplace(key, std::move(record));
}

AttrValue PlayerAttributes::_clip(AttrValue record) {
  record.value = _clipped(std::move(record.value));
  return record;
}

json PlayerAttributes::_clipped(json value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (utf16Length(text) > maxTextLength) value = utf16Prefix(text, maxTextLength);
  }
  return value;
}

void PlayerAttributes::_enforceCap() {
  if (order_.size() <= maxAttributes) return;
  // The oldest go, those of one time in their order. A plugin, page or CMS message may give
  // tens of thousands at once: their times are read once, and the order is rebuilt in one pass.
  std::vector<std::pair<WallTime, size_t>> byAge;
  byAge.reserve(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) byAge.emplace_back(values_.at(order_[i]).updated_at, i);
  std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<bool> dropped(order_.size(), false);
  for (size_t i = 0; i < order_.size() - maxAttributes; ++i) dropped[byAge[i].second] = true;
  size_t kept = 0;
  for (size_t i = 0; i < order_.size(); ++i) {
    if (dropped[i]) {
      values_.erase(order_[i]);
      continue;
    }
    // A key moved onto itself would be left empty.
    if (kept != i) order_[kept] = std::move(order_[i]);
    ++kept;
  }
  order_.resize(kept);
}

// The keys were already taken out of the values.
void PlayerAttributes::_dropFromOrder(const std::unordered_set<std::string>& keys) {
  std::erase_if(order_, [&](const std::string& key) { return keys.count(key) > 0; });
}

void PlayerAttributes::_changed() {
  _persist();
  listeners_.notifyListeners();
}

// One save stands for every change made before it starts: a burst of page writes costs one or
// two writes of the file, each of the whole store as it is when that write starts.
void PlayerAttributes::_persist() {
  if (!directory_) return;  // nothing is written before the first load names the directory
  if (saveWaiting_) return;
  saveWaiting_ = true;
  std::string path = joinPath(*directory_, "attrs.json");
  lastSave_ = chain_.enqueueVoid([this, path]() { return _writeFile(this, path); });
}

Future<void> PlayerAttributes::idle() const { return launch(_whenIdle(this)); }

// A load may start a save while it runs: waits until nothing is queued and no save is left.
Task<void> PlayerAttributes::_whenIdle(const PlayerAttributes* self) {
  for (;;) {
    Future<void> queued = self->chain_.idle();
    Future<void> save = self->lastSave_;
    co_await settle(queued);
    co_await settle(save);
    if (self->chain_.idle().isDone() && self->lastSave_.isDone()) co_return;
  }
}

std::string PlayerAttributes::_encoded() const {
  ordered_json store = ordered_json::object();
  for (const auto& key : order_) store[key] = values_.at(key).toJson();
  return store.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The save waits for the next turn of the main loop, so every change a burst makes within one
// turn (a page's batch of calls, a plugin's message) goes into the one write.
Task<void> PlayerAttributes::_writeFile(PlayerAttributes* self, std::string path) {
  co_await NextTurn();
  self->saveWaiting_ = false;
  try {
    co_await self->writer_.writeText(path, self->_encoded());
  } catch (...) {
    // Memory keeps the change; the next change writes the whole store again.
  }
}

}  // namespace lv
