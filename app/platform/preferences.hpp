// The per-user key-value preferences store (texts, integers, booleans, text lists), kept in
// memory and persisted whole to "preferences.json" in the application-support folder after
// every change, and then to its last good copy "preferences.last-good.json" beside it (both
// through a sibling file and a rename); a long text goes to a file of its own that both name
// (preferences_files.hpp). A change is seen at once by every read; the files are written by a
// thread of their own, in order, so that a store holding tens of MiB does not hold the main loop
// up at each change. When the main file cannot be read the copy is read instead; when neither
// can, the store starts empty. Either way a log line says which.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/task.hpp"
#include "platform/preferences_files.hpp"
#include "platform/preferences_writer.hpp"

namespace lv {

class Preferences {
 public:
  static Preferences& instance();
  // Tests: forget the loaded values so the next use reads the file of the current paths (what
  // was changed before is written first).
  static void resetForTests();

  // Reads the files on a worker thread and completes on the main loop once the store holds
  // them: the start awaits it before anything reads a value, so that a store of tens of MiB
  // costs the main loop nothing. A read before that reads the files at once.
  Future<void> loadOffLoop();

  std::optional<std::string> getString(const std::string& key);
  // The stored text itself, shared rather than copied (a text of tens of MiB is read on a
  // worker from it); none when the key holds no text.
  std::shared_ptr<const std::string> sharedText(const std::string& key);
  std::optional<long long> getInt(const std::string& key);
  std::optional<bool> getBool(const std::string& key);
  std::optional<std::vector<std::string>> getStringList(const std::string& key);
  bool containsKey(const std::string& key);
  std::vector<std::string> keysWithPrefix(const std::string& prefix);

  // A text longer than kLargestStoredText is refused (std::length_error): it could not be read
  // back. A text of tens of MiB is taken over, not copied.
  void setString(const std::string& key, const std::string& value);
  void setString(const std::string& key, std::string&& value);
  // `key` holds what `sourceKey` holds (nothing when it holds nothing), shared rather than copied.
  void setSameAs(const std::string& key, const std::string& sourceKey);
  // Both keys hold the same value (both holding nothing counts as the same).
  bool holdSameValue(const std::string& key, const std::string& otherKey);
  void setInt(const std::string& key, long long value);
  void setBool(const std::string& key, bool value);
  void setStringList(const std::string& key, const std::vector<std::string>& value);
  void remove(const std::string& key);
  void clear();

  std::string filePath() const;
  std::string lastGoodCopyPath() const;
  // Where long texts are kept, each in a file of its own.
  std::string valuesDir() const;

  // A value its reader cannot make sense of helps nobody and would fail every later start the
  // same way: it is removed, with one log line naming the key.
  void removeUnreadable(const std::string& key);

  // Changes made while a group is held reach the files together, in one write, when the last
  // group held ends: a process killed in between finds all of them on disk or none. Reads see
  // each change at once, as always.
  class ChangeGroup {
   public:
    explicit ChangeGroup(Preferences& store);
    ~ChangeGroup();
    ChangeGroup(const ChangeGroup&) = delete;
    ChangeGroup& operator=(const ChangeGroup&) = delete;

   private:
    Preferences& store_;
  };

  // Waits until both files hold the store as it stands: for whatever needs it on disk before it
  // goes on (the machine going down, another program taking over, a test reading the file).
  // A process that ends through exit or a return from main writes it without being asked.
  void flush();

 private:
  void ensureLoaded();
  void install(LoadedPreferences loaded);
  void save();
  void put(const std::string& key, json value);
  const json* find(const std::string& key);
  bool loaded_ = false;
  std::optional<Future<void>> loading_;
  int groupsHeld_ = 0;
  bool savedInGroup_ = false;
  // Each value with its stored form, shared with the writes under way: a store that holds a
  // value of tens of MiB is written at every change, and encoding or copying that value again
  // each time would cost the whole store's size.
  std::map<std::string, std::shared_ptr<const StoredPreference>> values_;
  PreferencesWriter writer_;
};

}  // namespace lv
