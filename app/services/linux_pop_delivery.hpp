// How the CMS's answer to a proof-of-play batch is read, and the back-off after failures.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lv {

enum class PopOutcomeKind { processed, drop, unauthorized, retry };

struct PopOutcome {
  PopOutcomeKind kind = PopOutcomeKind::retry;
  std::set<std::string> doneIds;   // to remove from the queue
  std::set<std::string> retryIds;  // stay queued

  static PopOutcome retry() { return {PopOutcomeKind::retry, {}, {}}; }
  static PopOutcome drop() { return {PopOutcomeKind::drop, {}, {}}; }
  static PopOutcome unauthorized() { return {PopOutcomeKind::unauthorized, {}, {}}; }
};

struct PopDelivery {
  // 2xx: per entry, else every id done; 400: per entry, else drop; 401: unauthorized; else retry.
  static PopOutcome classify(int status, const std::string& body, const std::vector<std::string>& ids);
  // None unless the body is an object whose "results" array matches the ids one for one.
  static std::optional<PopOutcome> _perEntry(const std::string& body, const std::vector<std::string>& ids);
  // 0 for none; 30 s doubling per failure, at most 15 minutes.
  static long long backoffMs(int failures);
};

}  // namespace lv
