#include "platform/preferences.hpp"

#include <iostream>
#include <memory>

#include "core/paths.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {
std::unique_ptr<Preferences>& slot() {
  static std::unique_ptr<Preferences> p;
  return p;
}
}  // namespace

Preferences& Preferences::instance() {
  auto& s = slot();
  if (!s) s = std::make_unique<Preferences>();
  return *s;
}
// The store object stays: code that holds it across a wait must not find it gone. Only what it
// has in memory is forgotten, as in a new process; the next read loads the file of the paths
// in force then.
void Preferences::resetForTests() {
  Preferences& store = instance();
  store.loaded_ = false;
  store.values_ = json::object();
}

std::string Preferences::filePath() const { return joinPath(Paths::get().appSupportDir, "preferences.json"); }

void Preferences::ensureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  const std::string path = filePath();
  if (!fileExists(path)) return;
  auto text = readFileText(path);
  auto v = text ? parseJson(*text) : std::nullopt;
  if (!v || !v->is_object()) {
    std::string line = "unreadable store " + path + ": starting empty";
    std::cerr << "[Preferences] " << line << std::endl;
    debugLog("Preferences", line);
    return;
  }
  values_ = std::move(*v);
}

void Preferences::save() {
  if (!writeFileAtomic(filePath(), values_.dump()))
    std::cerr << "[Preferences] could not write " << filePath() << std::endl;
}

std::optional<std::string> Preferences::getString(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<long long> Preferences::getInt(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}
std::optional<bool> Preferences::getBool(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
std::optional<std::vector<std::string>> Preferences::getStringList(const std::string& key) {
  ensureLoaded();
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}
bool Preferences::containsKey(const std::string& key) {
  ensureLoaded();
  return values_.contains(key);
}
std::vector<std::string> Preferences::keysWithPrefix(const std::string& prefix) {
  ensureLoaded();
  std::vector<std::string> keys;
  for (auto it = values_.begin(); it != values_.end(); ++it)
    if (it.key().compare(0, prefix.size(), prefix) == 0) keys.push_back(it.key());
  return keys;
}
void Preferences::setString(const std::string& key, const std::string& value) {
  ensureLoaded();
  values_[key] = value;
  save();
}
void Preferences::setInt(const std::string& key, long long value) {
  ensureLoaded();
  values_[key] = value;
  save();
}
void Preferences::setBool(const std::string& key, bool value) {
  ensureLoaded();
  values_[key] = value;
  save();
}
void Preferences::setStringList(const std::string& key, const std::vector<std::string>& value) {
  ensureLoaded();
  values_[key] = value;
  save();
}
void Preferences::remove(const std::string& key) {
  ensureLoaded();
  if (values_.erase(key)) save();
}
void Preferences::clear() {
  ensureLoaded();
  values_ = json::object();
  save();
}

}  // namespace lv
