#include "platform/preferences.hpp"

#include <iostream>
#include <memory>

#include "core/json_text.hpp"
#include "core/paths.hpp"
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
  store.loaded_ = false;
  store.values_ = json::object();
  store.encoded_.clear();
}

std::string Preferences::filePath() const { return joinPath(Paths::get().appSupportDir, "preferences.json"); }
std::string Preferences::lastGoodCopyPath() const {
  return joinPath(Paths::get().appSupportDir, "preferences.last-good.json");
}

namespace {
std::optional<json> readStore(const std::string& path) {
  auto text = readFileText(path);
  auto v = text ? parseJson(*text) : std::nullopt;
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

void logLine(const std::string& line) {
  std::cerr << "[Preferences] " << line << std::endl;
  debugLog("Preferences", line);
}
}  // namespace

void Preferences::ensureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  encoded_.clear();
  const std::string path = filePath();
  const std::string copy = lastGoodCopyPath();
  const bool present = fileExists(path);
  if (!present && !fileExists(copy)) return;  // a new store
  if (present) {
    if (auto v = readStore(path)) {
      values_ = std::move(*v);
      return;
    }
  }
  const std::string why = present ? "unreadable store " + path : "missing store " + path;
  if (auto v = readStore(copy)) {
    logLine(why + ": read its last good copy " + copy);
    values_ = std::move(*v);
    save();  // the main file is whole again
    return;
  }
  logLine(why + " and no readable last good copy: starting empty");
}

// The main file first, then the copy: whenever the process or the machine stops, at least one
// of the two holds a whole store.
void Preferences::save() {
  // The text encodeJson(values_) gives, put together from each value's stored form.
  std::size_t length = 2;
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    auto known = encoded_.find(it.key());
    if (known == encoded_.end()) known = encoded_.emplace(it.key(), encodeJson(it.value())).first;
    length += it.key().size() + known->second.size() + 8;
  }
  std::string text;
  text.reserve(length);
  text += '{';
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (text.size() > 1) text += ',';
    text += encodeJson(json(it.key()));
    text += ':';
    text += encoded_.at(it.key());
  }
  text += '}';
  if (!writeFileAtomic(filePath(), text)) {
    std::cerr << "[Preferences] could not write " << filePath() << std::endl;
    return;
  }
  if (!writeFileAtomic(lastGoodCopyPath(), text))
    std::cerr << "[Preferences] could not write " << lastGoodCopyPath() << std::endl;
}

void Preferences::forget(const std::string& key) { encoded_.erase(key); }

void Preferences::removeUnreadable(const std::string& key) {
  ensureLoaded();
  if (!values_.erase(key)) return;
  forget(key);
  logLine("removed the unreadable stored value of '" + key + "'");
  save();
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
  forget(key);
  save();
}
void Preferences::setInt(const std::string& key, long long value) {
  ensureLoaded();
  values_[key] = value;
  forget(key);
  save();
}
void Preferences::setBool(const std::string& key, bool value) {
  ensureLoaded();
  values_[key] = value;
  forget(key);
  save();
}
void Preferences::setStringList(const std::string& key, const std::vector<std::string>& value) {
  ensureLoaded();
  values_[key] = value;
  forget(key);
  save();
}
void Preferences::remove(const std::string& key) {
  ensureLoaded();
  if (!values_.erase(key)) return;
  forget(key);
  save();
}
void Preferences::clear() {
  ensureLoaded();
  values_ = json::object();
  encoded_.clear();
  save();
}

}  // namespace lv
