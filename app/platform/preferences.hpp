// The per-user key-value preferences store (texts, integers, booleans, text lists), kept in
// memory and persisted whole to "preferences.json" in the application-support folder after
// every change. A torn or unreadable file gives an empty store and a log line.
#pragma once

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

 private:
  void ensureLoaded();
  void save();
  bool loaded_ = false;
  json values_ = json::object();
};

}  // namespace lv
