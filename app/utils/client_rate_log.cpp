#include "utils/client_rate_log.hpp"

#include <algorithm>

namespace lv {

ClientRateLog::ClientRateLog(size_t limit, int64_t windowMs, size_t maxClients)
    : limit_(limit), windowMs_(windowMs), maxClients_(maxClients) {}

void ClientRateLog::prune(std::deque<int64_t>& times, int64_t nowMs) const {
  while (!times.empty() && nowMs - times.front() >= windowMs_) times.pop_front();
}

void ClientRateLog::makeRoom(int64_t nowMs) {
  for (auto it = times_.begin(); it != times_.end();) {
    prune(it->second, nowMs);
    it = it->second.empty() ? times_.erase(it) : std::next(it);
  }
  if (times_.size() < maxClients_) return;
  auto quietest = std::min_element(times_.begin(), times_.end(),
                                   [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  times_.erase(quietest);
}

bool ClientRateLog::admit(const std::string& client, int64_t nowMs) {
  if (!times_.count(client) && times_.size() >= maxClients_) makeRoom(nowMs);
  std::deque<int64_t>& times = times_[client];
  prune(times, nowMs);
  if (times.size() >= limit_) return false;
  times.push_back(nowMs);
  return true;
}

}  // namespace lv
