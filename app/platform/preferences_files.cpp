#include "platform/preferences_files.hpp"

#include <glib.h>

#include <iostream>
#include <set>

#include "core/crypto.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"

namespace lv {

namespace {
constexpr const char* kValueFileMember = "value_file";
constexpr const char* kValueBytesMember = "bytes";
constexpr const char* kValueFileSuffix = ".txt";
constexpr std::size_t kDigestHexLength = 64;

// "<SHA-256 of the text, lower-case hex>.txt": the only names the values folder holds, so a
// name read from a main file can never point anywhere else.
bool isValueFileName(const std::string& name) {
  if (name.size() != kDigestHexLength + 4 || name.compare(kDigestHexLength, 4, kValueFileSuffix) != 0) return false;
  for (std::size_t i = 0; i < kDigestHexLength; ++i)
    if (!g_ascii_isxdigit(name[i]) || g_ascii_isupper(name[i])) return false;
  return true;
}
}  // namespace

const std::string& StoredPreference::storedForm() const {
  if (storedForm_) return *storedForm_;
  if (!inOwnFile()) {
    storedForm_ = encodeJson(value_);
    return *storedForm_;
  }
  const std::string& text = value_.get_ref<const std::string&>();
  fileName_ = sha256Hex(text) + kValueFileSuffix;
  storedForm_ = encodeJson(json{{kValueFileMember, fileName_}, {kValueBytesMember, text.size()}});
  return *storedForm_;
}

const std::string& StoredPreference::fileName() const {
  (void)storedForm();
  return fileName_;
}

namespace {
// The text encodeJson gives for the whole store, put together from each value's stored form.
std::string preferencesFileText(const PreferencesSnapshot& store) {
  std::vector<std::string> keys;
  keys.reserve(store.valuesByKey.size());
  std::size_t length = 2;
  for (const auto& [key, value] : store.valuesByKey) {
    keys.push_back(encodeJson(json(key)));
    length += keys.back().size() + value->storedForm().size() + 2;
  }
  std::string text;
  text.reserve(length);
  text += '{';
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += ',';
    text += keys[i];
    text += ':';
    text += store.valuesByKey[i].second->storedForm();
  }
  text += '}';
  return text;
}

void writeFailed(const std::string& what) { std::cerr << "[Preferences] could not write " << what << std::endl; }

// Files of the values folder that neither main file names any more, and leftovers of writes
// that never finished.
void removeUnnamedValueFiles(const std::string& dir, const std::set<std::string>& named) {
  GDir* folder = g_dir_open(dir.c_str(), 0, nullptr);
  if (!folder) return;
  while (const char* entry = g_dir_read_name(folder)) {
    std::string name = entry;
    std::string stem = name.size() > 4 && name.ends_with(".tmp") ? name.substr(0, name.size() - 4) : name;
    if (isValueFileName(stem) && (stem != name || !named.count(name))) removeFile(joinPath(dir, name));
  }
  g_dir_close(folder);
}
}  // namespace

// The values' own files first: a main file never names a file that is not whole on disk. Then
// the main file, then the copy: whenever the process or the machine stops, at least one of the
// two holds a whole store. Files the old store named go only once both name the new ones.
bool writePreferencesFiles(const PreferencesSnapshot& store) {
  std::set<std::string> named;
  for (const auto& [key, value] : store.valuesByKey) {
    if (!value->inOwnFile()) continue;
    const std::string& name = value->fileName();
    named.insert(name);
    if (value->fileWritten()) continue;
    const std::string path = joinPath(store.valuesDir, name);
    if (!makeDirs(store.valuesDir) || !writeFileAtomic(path, value->value().get_ref<const std::string&>())) {
      writeFailed(path);
      return false;
    }
    value->markFileWritten();
  }
  const std::string text = preferencesFileText(store);
  if (text.size() > kLargestPreferencesFile) {
    writeFailed(store.mainPath + ": the store would be longer than " + std::to_string(kLargestPreferencesFile) +
                " bytes, more than it can read back");
    return false;
  }
  if (!writeFileAtomic(store.mainPath, text)) {
    writeFailed(store.mainPath);
    return false;
  }
  if (!writeFileAtomic(store.copyPath, text)) {
    writeFailed(store.copyPath);
    return true;
  }
  removeUnnamedValueFiles(store.valuesDir, named);
  return true;
}

namespace {
std::optional<json> readStore(const std::string& path) {
  if (fileSize(path) > static_cast<long long>(kLargestPreferencesFile)) return std::nullopt;
  auto text = readFileText(path);
  auto v = text ? parseJsonWithin(*text, kLargestPreferencesFile) : std::nullopt;
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

// A value the main file names by its own file: the text that file holds, when it is whole.
std::shared_ptr<const StoredPreference> readValueFile(const std::string& dir, const json& marker,
                                                      std::string storedForm) {
  auto name = marker.find(kValueFileMember);
  auto bytes = marker.find(kValueBytesMember);
  if (name == marker.end() || !name->is_string() || bytes == marker.end() || !bytes->is_number_unsigned())
    return nullptr;
  const std::string fileName = name->get<std::string>();
  const auto length = bytes->get<std::uint64_t>();
  if (!isValueFileName(fileName) || length > kLargestStoredText) return nullptr;
  const std::string path = joinPath(dir, fileName);
  if (fileSize(path) != static_cast<long long>(length)) return nullptr;
  auto text = readFileText(path);
  if (!text || text->size() != length || sha256Hex(*text) + kValueFileSuffix != fileName) return nullptr;
  return std::make_shared<const StoredPreference>(json(std::move(*text)), std::move(storedForm), fileName);
}

bool namesAValueFile(const json& value) { return value.is_object() && value.contains(kValueFileMember); }

void takeStore(json& store, const PreferencesPaths& paths, LoadedPreferences& out) {
  // Two keys that name one file share its value, as they did when it was written.
  std::map<std::string, std::shared_ptr<const StoredPreference>> byFile;
  for (auto it = store.begin(); it != store.end(); ++it) {
    if (!namesAValueFile(it.value())) {
      out.values.emplace(it.key(), std::make_shared<const StoredPreference>(std::move(it.value())));
      continue;
    }
    const std::string storedForm = encodeJson(it.value());
    auto shared = byFile.find(storedForm);
    std::shared_ptr<const StoredPreference> value =
        shared != byFile.end() ? shared->second : readValueFile(paths.valuesDir, it.value(), storedForm);
    if (!value) {
      out.logLines.push_back("the stored value of '" + it.key() + "' names a file of its own that is missing or " +
                             "damaged: the value counts as absent");
      out.rewrite = true;
      continue;
    }
    byFile.emplace(storedForm, value);
    out.values.emplace(it.key(), std::move(value));
  }
}
}  // namespace

LoadedPreferences loadPreferencesFiles(const PreferencesPaths& paths) {
  LoadedPreferences out;
  const bool present = fileExists(paths.mainPath);
  if (!present && !fileExists(paths.copyPath)) return out;  // a new store
  if (present) {
    if (auto v = readStore(paths.mainPath)) {
      takeStore(*v, paths, out);
      return out;
    }
  }
  const std::string why = present ? "unreadable store " + paths.mainPath : "missing store " + paths.mainPath;
  if (auto v = readStore(paths.copyPath)) {
    out.logLines.push_back(why + ": read its last good copy " + paths.copyPath);
    takeStore(*v, paths, out);
    out.rewrite = true;  // the main file is whole again
    return out;
  }
  out.logLines.push_back(why + " and no readable last good copy: starting empty");
  return out;
}

}  // namespace lv
