// The preferences store on disk: the main file and its last good copy hold every value, except
// that a long text is kept in a file of its own in the values folder beside them and the two
// files name it (its length and digest with it). So the main files stay small whatever the
// content, a text shared by two keys is on disk once, and what was written reads back under the
// same bounds. Reading is a pure function of the files: the start runs it on a worker thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json_decoding.hpp"
#include "platform/preferences_writer.hpp"

namespace lv {

// The longest text the store keeps: what the reader of a stored text reads (a stored content
// message is read back as JSON text within this bound). A longer one is refused when it is set.
inline constexpr std::size_t kLargestStoredText = kJsonTextLimit;
// The longest main file the store writes or reads. Values of files of their own keep it far
// below this; a file written before they were (long texts inside it) is still read up to it.
inline constexpr std::size_t kLargestPreferencesFile = 256u * 1024 * 1024;

struct PreferencesPaths {
  std::string mainPath;
  std::string copyPath;
  std::string valuesDir;
};

struct LoadedPreferences {
  std::map<std::string, std::shared_ptr<const StoredPreference>> values;
  std::vector<std::string> logLines;  // for the log, on the main loop
  bool rewrite = false;               // the files on disk should be written again as the store stands
};

// Reads the store as the files hold it: the main file, else its last good copy, else nothing.
// A value whose own file is missing, damaged or too long counts as absent. Never throws.
LoadedPreferences loadPreferencesFiles(const PreferencesPaths& paths);

// Writes the store's files: the values' own files first (each once), then the main file, then
// the copy; the values folder then keeps only what the two name. False when the main file was
// not written.
bool writePreferencesFiles(const PreferencesSnapshot& store);

}  // namespace lv
