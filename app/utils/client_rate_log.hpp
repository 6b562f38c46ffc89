// Counts what each client did within a sliding time window, so that a busy client is held back
// without holding back anyone else. The table of clients is bounded: when it is full, whoever was
// quiet within the window is forgotten first, then the client with the fewest recent entries, so
// a flood of made-up addresses never frees the busiest client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace lv {

class ClientRateLog {
 public:
  // At most `limit` entries per client within `windowMs`; at most `maxClients` clients kept.
  ClientRateLog(size_t limit, int64_t windowMs, size_t maxClients);

  // Notes an entry for the client at `nowMs` and says yes, or says no (noting nothing) when the
  // client already has `limit` entries within the window.
  bool admit(const std::string& client, int64_t nowMs);
  void clear() { times_.clear(); }

 private:
  void prune(std::deque<int64_t>& times, int64_t nowMs) const;
  void makeRoom(int64_t nowMs);

  size_t limit_;
  int64_t windowMs_;
  size_t maxClients_;
  std::map<std::string, std::deque<int64_t>> times_;  // client -> entry times (ms)
};

}  // namespace lv
