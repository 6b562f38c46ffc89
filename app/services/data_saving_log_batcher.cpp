#include "services/data_saving_log_batcher.hpp"

#include "core/json.hpp"

namespace lv {

DataSavingLogBatcher::DataSavingLogBatcher(Send send, Test isDataSaving, Test isConnected)
    : send_(std::move(send)), isDataSaving_(std::move(isDataSaving)), isConnected_(std::move(isConnected)) {}

bool DataSavingLogBatcher::isPlayerLog(const std::string& message) {
  if (message.find("player_logs") == std::string::npos) return false;
  auto value = parseJson(message);
  if (!value || !value->is_object()) return false;
  auto action = value->find("action");
  return action != value->end() && action->is_string() && action->get<std::string>() == "player_logs";
}

bool DataSavingLogBatcher::offer(const std::string& topic, const std::string& message) {
  if (!isPlayerLog(message)) return false;
  if (!isDataSaving_()) {
    if (!queue_.empty()) flush();  // the backlog goes out before the new message
    return false;
  }
  queue_.push_back(Record{message, topic});
  while (queue_.size() > maxQueued) queue_.pop_front();
  if (!timer_) timer_ = Clock::instance().periodic(tickInterval, [this] { tick(); });
  return true;
}

bool DataSavingLogBatcher::flushedRecently() const {
  if (!lastFlush_) return false;
  auto elapsed = Clock::instance().now() - *lastFlush_;
  // A clock set back past the last batch counts as long ago, so the queue cannot stall.
  return elapsed >= WallTime::duration::zero() && elapsed < flushInterval;
}

void DataSavingLogBatcher::tick() {
  if (queue_.empty()) {
    stopWhenIdle();
    return;
  }
  if (isDataSaving_() && flushedRecently()) return;
  flush();
}

void DataSavingLogBatcher::flush() {
  if (queue_.empty() || !isConnected_()) return;
  lastFlush_ = Clock::instance().now();
  std::deque<Record> batch;
  batch.swap(queue_);
  for (auto& r : batch) send_(r.topic, r.message);
  stopWhenIdle();
}

void DataSavingLogBatcher::stopWhenIdle() {
  if (queue_.empty()) timer_.reset();
}

}  // namespace lv
