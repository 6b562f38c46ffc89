// The player's persistent key-value attributes, written by the CMS (only when newer), by pages
// and by plugins (always), read by restriction rules and pages. Kept in "attrs.json".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/ordered_text_work.hpp"
#include "core/serial_chain.hpp"
#include "services/linux_atomic_json.hpp"
#include "utils/restriction_rules.hpp"

namespace lv {

// One attribute. Records are replaced whole, never changed in place.
struct AttrValue {
  json value;  // a text, a number or a boolean
  WallTime updated_at;
  std::string source;  // the CMS entry's "source" ("manual" when none), or the writer's label

  // nullopt when the entry is not an object, its value is not a text, number or boolean, or its
  // "updated_at" does not read as an ISO-8601 date or date-time.
  static std::optional<AttrValue> fromJson(const json& entry);
  // {"value", "updated_at" (UTC, "…T12:34:56.789Z", six fraction digits when the
  // microseconds are not zero), "source"}
  ordered_json toJson() const;
};

// What one CMS update asks of the store, read from its data without looking at the store.
struct CmsAttributeUpdate {
  bool isObject = false;
  std::vector<std::pair<std::string, AttrValue>> entries;  // valid and cut, in the data's order
  std::unordered_set<std::string> removed;                 // the keys "removed" names
};

class PlayerAttributes {
 public:
  static constexpr const char* keyPattern = "^[a-z][a-z0-9_]{0,63}$";
  static constexpr size_t maxAttributes = 100;
  static constexpr size_t maxTextLength = 500;  // UTF-16 code units
  // CMS updates of this many entries or more are read off the main loop.
  static constexpr size_t kCmsEntriesOffLoop = 2000;
  static bool keyMatches(const std::string& key);

  // The process-wide store, created empty on first use.
  static PlayerAttributes& instance();
  PlayerAttributes() = default;
  PlayerAttributes(const PlayerAttributes&) = delete;
  PlayerAttributes& operator=(const PlayerAttributes&) = delete;

  // Points the store at the state directory (every call) and reads "attrs.json" the first
  // time; later calls complete once that first read has finished.
  Future<void> load();
  // "update_player_attributes" data or the pairing answer's data: {"attrs": {...}, "removed": [...]}.
  // True when anything changed.
  bool applyFromCms(const json& data);
  // The same for data moved in. Data of many entries is read on a worker thread, which keeps
  // only the entries that can still be held once the cap has acted (a CMS may send hundreds
  // of thousands) and lets the data go there; updates take effect in the order of the calls.
  Future<bool> takeFromCms(json data);
  // A page or plugin write; returns key -> stored (possibly cut) value of every accepted entry.
  ordered_json setFromPlugin(const std::string& source, const json& values);
  // The same, adding those entries to `report` instead (a report still waiting to go out: a key
  // already there keeps its place and takes the newer value); the number accepted.
  size_t setFromPlugin(const std::string& source, const json& values, ordered_json& report);
  void clear();
  // key -> value of every attribute, in store order.
  ordered_json plainValues() const;
  // An attribute rule checked against this store.
  bool matches(const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values) const;
  static bool evaluate(const std::optional<std::string>& op, const std::optional<std::vector<std::string>>& values,
                       const AttributeLookup& lookup);

  // Change listeners, called after every change; a throwing listener does not stop the others.
  uint64_t addListener(std::function<void()> listener);
  void removeListener(uint64_t id);

  // Inspection.
  std::vector<std::pair<std::string, AttrValue>> attributes() const;
  const AttrValue* find(const std::string& key) const;
  size_t size() const { return order_.size(); }
  const std::optional<std::string>& directory() const { return directory_; }
  bool loaded() const { return loaded_; }
  // Completes once every load and save queued so far, and every save they started, has finished.
  Future<void> idle() const;

 private:
  static Task<void> _readFile(PlayerAttributes* self, std::string path);
  static Task<void> _writeFile(PlayerAttributes* self, std::string path);
  static Task<void> _whenIdle(const PlayerAttributes* self);
  // `held` is at least the number of attributes the store holds when the update is applied.
  static CmsAttributeUpdate _readCmsUpdate(const json& data, size_t held);
  bool _applyCmsUpdate(CmsAttributeUpdate& update);
  std::string _encoded() const;
  void _applyFile(std::vector<std::pair<std::string, AttrValue>> records);
  void _changed();
  void _persist();
  void _enforceCap();
  void _dropFromOrder(const std::unordered_set<std::string>& keys);
  static AttrValue _clip(AttrValue record);
  static json _clipped(json value);

  void put(const std::string& key, AttrValue record);

  std::vector<std::string> order_;
  std::unordered_map<std::string, AttrValue> values_;
  std::optional<std::string> directory_;
  bool loaded_ = false;
  Future<void> firstLoad_ = readyFuture();
  Notifier listeners_;
  SerialChain chain_;  // loads and saves, one after another
  bool saveWaiting_ = false;  // a save is queued and has not started yet
  Future<void> lastSave_ = readyFuture();
  LinuxAtomicJson writer_;
  OrderedTextWork cmsUpdates_;  // large CMS updates, read off the main loop and applied in order

  // Changes made before the file was read win over the file's older contents.
  bool fileRead_ = false;
  bool clearedBeforeRead_ = false;
  std::unordered_set<std::string> removedBeforeRead_;
};

}  // namespace lv
