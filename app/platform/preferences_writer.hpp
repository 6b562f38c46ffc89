// The preferences store's files are written by one thread of their own, in the order of the
// changes: the main loop hands over the store as it stands and goes on. A store that has changed
// again while a write ran is written once more, as it stands then; the states in between are
// skipped. `flush` waits until the store last handed over is in both files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace lv {

// One stored value and, once the writer has made it, its stored form. The value never changes
// once made (a change of the key makes a new one), so the main loop reads it while the writer
// encodes it, and every store handed over shares it instead of copying it. A text of at least
// kOwnFileBytes is kept in a file of its own: its stored form in the main file names that file.
class StoredPreference {
 public:
  static constexpr std::size_t kOwnFileBytes = 64 * 1024;

  explicit StoredPreference(json value) : value_(std::move(value)) {}
  // A text read back from its own file, with the stored form that named it.
  StoredPreference(json value, std::string storedForm, std::string fileName)
      : value_(std::move(value)), storedForm_(std::move(storedForm)), fileName_(std::move(fileName)), fileWritten_(true) {}
  const json& value() const { return value_; }
  bool inOwnFile() const { return value_.is_string() && value_.get_ref<const std::string&>().size() >= kOwnFileBytes; }

  // The writer thread's alone: made on the first write that holds the value, kept for the next.
  const std::string& storedForm() const;
  // For a value in its own file: that file's name in the values folder, and whether it is written.
  const std::string& fileName() const;
  bool fileWritten() const { return fileWritten_; }
  void markFileWritten() const { fileWritten_ = true; }

 private:
  const json value_;
  mutable std::optional<std::string> storedForm_;
  mutable std::string fileName_;
  mutable bool fileWritten_ = false;
};

struct PreferencesSnapshot {
  std::string mainPath;
  std::string copyPath;
  std::string valuesDir;
  std::vector<std::pair<std::string, std::shared_ptr<const StoredPreference>>> valuesByKey;  // in key order
};

class PreferencesWriter {
 public:
  PreferencesWriter() = default;
  PreferencesWriter(const PreferencesWriter&) = delete;
  PreferencesWriter& operator=(const PreferencesWriter&) = delete;
  // What was handed over is written before the thread ends: a process that ends in an orderly
  // way leaves its last store on disk.
  ~PreferencesWriter();

  void write(PreferencesSnapshot store);
  void flush();

 private:
  void _run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PreferencesSnapshot> pending_;
  std::uint64_t handedOver_ = 0;
  std::uint64_t written_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace lv
