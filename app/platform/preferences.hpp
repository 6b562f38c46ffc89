// The per-user key-value preferences store (texts, integers, booleans, text lists), kept in
// memory and persisted whole to "preferences.json" in the application-support folder after
// every change, and then to its last good copy "preferences.last-good.json" beside it (both
// through a sibling file and a rename). When the main file cannot be read the copy is read
// instead; when neither can, the store starts empty. Either way a log line says which.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

class Preferences {
 public:
  static Preferences& instance();
  // Tests: forget the loaded values so the next use reads the file of the current paths.
  static void resetForTests();

  std::optional<std::string> getString(const std::string& key);
  std::optional<long long> getInt(const std::string& key);
  std::optional<bool> getBool(const std::string& key);
  std::optional<std::vector<std::string>> getStringList(const std::string& key);
  bool containsKey(const std::string& key);
  std::vector<std::string> keysWithPrefix(const std::string& prefix);

  void setString(const std::string& key, const std::string& value);
  void setInt(const std::string& key, long long value);
  void setBool(const std::string& key, bool value);
  void setStringList(const std::string& key, const std::vector<std::string>& value);
  void remove(const std::string& key);
  void clear();

  std::string filePath() const;
  std::string lastGoodCopyPath() const;

  // A value its reader cannot make sense of helps nobody and would fail every later start the
  // same way: it is removed, with one log line naming the key.
  void removeUnreadable(const std::string& key);

 private:
  void ensureLoaded();
  void save();
  void forget(const std::string& key);  // its stored form is out of date
  bool loaded_ = false;
  json values_ = json::object();
  // The stored form of each value saved since it last changed: a store that holds a value of
  // tens of MiB is written at every change, and encoding that value again each time would hold
  // the main loop up for a long time.
  std::map<std::string, std::string> encoded_;
};

}  // namespace lv
