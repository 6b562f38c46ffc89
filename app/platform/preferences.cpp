#include "platform/preferences.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/paths.hpp"
#include "core/worker_release.hpp"
#include "core/worker_then.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {
std::unique_ptr<Preferences>& preferencesSlot() {
  static std::unique_ptr<Preferences> p;
  return p;
}
}  // namespace

Preferences& Preferences::instance() {
  auto& s = preferencesSlot();
  if (!s) s = std::make_unique<Preferences>();
  return *s;
}
// The store object stays: code that holds it across a wait must not find it gone. Only what it
// has in memory is forgotten, as in a new process; the next read loads the file of the paths
// in force then.
void Preferences::resetForTests() {
  Preferences& store = instance();
  store.flush();
  store.loaded_ = false;
  store.values_.clear();
}

std::string Preferences::filePath() const { return joinPath(Paths::get().appSupportDir, "preferences.json"); }
std::string Preferences::lastGoodCopyPath() const {
  return joinPath(Paths::get().appSupportDir, "preferences.last-good.json");
}

std::string Preferences::valuesDir() const { return joinPath(Paths::get().appSupportDir, "preferences.values"); }

namespace {
void logLine(const std::string& line) {
  std::cerr << "[Preferences] " << line << std::endl;
  debugLog("Preferences", line);
}
}  // namespace

void Preferences::ensureLoaded() {
  if (loaded_) return;
  install(loadPreferencesFiles(PreferencesPaths{filePath(), lastGoodCopyPath(), valuesDir()}));
}

void Preferences::install(LoadedPreferences loaded) {
  loaded_ = true;
  values_ = std::move(loaded.values);
  for (const std::string& line : loaded.logLines) logLine(line);
  if (loaded.rewrite) save();
}

Future<void> Preferences::loadOffLoop() {
  if (loaded_) return readyFuture();
  if (loading_) return *loading_;
  Completer<void> done;
  loading_ = done.future();
  auto loaded = std::make_shared<LoadedPreferences>();
  runOnWorkerThen([loaded, paths = PreferencesPaths{filePath(), lastGoodCopyPath(), valuesDir()}] {
    *loaded = loadPreferencesFiles(paths);
  }, [this, loaded, done]() mutable {
    loading_.reset();
    // A caller that could not wait read the files itself meanwhile: its store stands.
    if (!loaded_) install(std::move(*loaded));
    else releaseOnWorker(std::move(*loaded));
    done.complete();
  });
  return *loading_;
}

void Preferences::save() {
  if (groupsHeld_ > 0) {
    savedInGroup_ = true;
    return;
  }
  PreferencesSnapshot store{filePath(), lastGoodCopyPath(), valuesDir(), {}};
  store.valuesByKey.reserve(values_.size());
  for (const auto& entry : values_) store.valuesByKey.push_back(entry);
  writer_.write(std::move(store));
}

void Preferences::flush() { writer_.flush(); }

Preferences::ChangeGroup::ChangeGroup(Preferences& store) : store_(store) { ++store_.groupsHeld_; }

Preferences::ChangeGroup::~ChangeGroup() {
  if (--store_.groupsHeld_ > 0 || !std::exchange(store_.savedInGroup_, false)) return;
  store_.save();
}

void Preferences::put(const std::string& key, json value) {
  if (value.is_string() && value.get_ref<const std::string&>().size() > kLargestStoredText)
    throw std::length_error("a text of " + std::to_string(value.get_ref<const std::string&>().size()) +
                            " bytes is longer than the " + std::to_string(kLargestStoredText) +
                            " bytes the preferences store keeps");
  ensureLoaded();
  values_[key] = std::make_shared<const StoredPreference>(std::move(value));
  save();
}

const json* Preferences::find(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second->value();
}

void Preferences::removeUnreadable(const std::string& key) {
  ensureLoaded();
  if (!values_.erase(key)) return;
  logLine("removed the unreadable stored value of '" + key + "'");
  save();
}

std::optional<std::string> Preferences::getString(const std::string& key) {
  const json* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}
std::shared_ptr<const std::string> Preferences::sharedText(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  if (it == values_.end() || !it->second->value().is_string()) return nullptr;
  return std::shared_ptr<const std::string>(it->second, &it->second->value().get_ref<const std::string&>());
}
std::optional<long long> Preferences::getInt(const std::string& key) {
  const json* v = find(key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<long long>();
}
std::optional<bool> Preferences::getBool(const std::string& key) {
  const json* v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}
std::optional<std::vector<std::string>> Preferences::getStringList(const std::string& key) {
  const json* v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}
bool Preferences::containsKey(const std::string& key) { return find(key) != nullptr; }
std::vector<std::string> Preferences::keysWithPrefix(const std::string& prefix) {
  ensureLoaded();
  std::vector<std::string> keys;
  for (const auto& entry : values_)
    if (entry.first.compare(0, prefix.size(), prefix) == 0) keys.push_back(entry.first);
  return keys;
}
void Preferences::setString(const std::string& key, const std::string& value) { put(key, value); }
void Preferences::setString(const std::string& key, std::string&& value) { put(key, json(std::move(value))); }
void Preferences::setSameAs(const std::string& key, const std::string& sourceKey) {
  ensureLoaded();
  auto source = values_.find(sourceKey);
  if (source == values_.end()) {
    remove(key);
    return;
  }
  values_[key] = source->second;
  save();
}
bool Preferences::holdSameValue(const std::string& key, const std::string& otherKey) {
  ensureLoaded();
  auto one = values_.find(key);
  auto other = values_.find(otherKey);
  if (one == values_.end() || other == values_.end()) return one == other;
  return one->second == other->second || one->second->value() == other->second->value();
}
void Preferences::setInt(const std::string& key, long long value) { put(key, value); }
void Preferences::setBool(const std::string& key, bool value) { put(key, value); }
void Preferences::setStringList(const std::string& key, const std::vector<std::string>& value) { put(key, value); }
void Preferences::remove(const std::string& key) {
  ensureLoaded();
  if (!values_.erase(key)) return;
  save();
}
void Preferences::clear() {
  ensureLoaded();
  values_.clear();
  save();
}

}  // namespace lv
