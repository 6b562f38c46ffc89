#include "platform/preferences_writer.hpp"

#include <iostream>

#include "core/json_text.hpp"
#include "core/paths.hpp"

namespace lv {

const std::string& StoredPreference::storedForm() const {
  if (!storedForm_) storedForm_ = encodeJson(value_);
  return *storedForm_;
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

// The main file first, then the copy: whenever the process or the machine stops, at least one
// of the two holds a whole store.
void writePreferencesFiles(const PreferencesSnapshot& store) {
  const std::string text = preferencesFileText(store);
  if (!writeFileAtomic(store.mainPath, text)) {
    std::cerr << "[Preferences] could not write " << store.mainPath << std::endl;
    return;
  }
  if (!writeFileAtomic(store.copyPath, text))
    std::cerr << "[Preferences] could not write " << store.copyPath << std::endl;
}
}  // namespace

PreferencesWriter::~PreferencesWriter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PreferencesWriter::write(PreferencesSnapshot store) {
  std::optional<PreferencesSnapshot> replaced;  // let go of outside the lock
  {
    std::lock_guard lock(mutex_);
    replaced = std::move(pending_);
    pending_ = std::move(store);
    ++handedOver_;
    if (!thread_.joinable()) thread_ = std::thread([this] { _run(); });
  }
  changed_.notify_all();
}

void PreferencesWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = handedOver_;
  changed_.wait(lock, [&] { return written_ >= wanted; });
}

void PreferencesWriter::_run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_.has_value() || ending_; });
    if (!pending_) return;
    PreferencesSnapshot store = std::move(*pending_);
    pending_.reset();
    const std::uint64_t taken = handedOver_;
    lock.unlock();
    writePreferencesFiles(store);
    store = PreferencesSnapshot{};  // outside the lock: it may be the last holder of a large replaced value
    lock.lock();
    written_ = taken;
    changed_.notify_all();
  }
}

}  // namespace lv
