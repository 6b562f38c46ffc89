#include "platform/preferences_writer.hpp"

#include <iostream>

#include "platform/preferences_files.hpp"

namespace lv {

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
