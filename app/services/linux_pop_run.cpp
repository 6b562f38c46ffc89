// The delivery run of proof of play: batches of the oldest counters, signed when a key is held,
// posted over HTTPS; an MQTT copy when the CMS cannot be reached; back-off after failures.
#include <cctype>
#include <chrono>

#include "core/json_text.hpp"
#include "platform/http_client.hpp"
#include "services/linux_pop.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {
constexpr int kBatchesPerRun = 10;
constexpr Millis kBetweenBatches{500};
constexpr long long kRequestTimeoutMs = 30000;
constexpr long long kKeyRetryMs = 900000;
constexpr long long kKeyConflictWaitMs = 3600000;

HttpRequest jsonPost(const std::string& url, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  r.contentType = "application/json";
  r.timeouts.totalMs = kRequestTimeoutMs;
  return r;
}

std::set<std::string> idsOf(const std::vector<PopEntry>& entries) {
  std::set<std::string> ids;
  for (const PopEntry& e : entries) ids.insert(e.client_event_id);
  return ids;
}
}  // namespace

long long LinuxPop::_nowSec() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::instance().now().time_since_epoch()).count();
}

void LinuxPop::_schedule(long long delayMs) {
  if (runTimer_) runTimer_->cancel();
  scheduledDelayMs_ = delayMs;
  runTimer_ = Clock::instance().oneShot(Millis(delayMs), [this] { spawn(_runScheduled(), "proof-of-play run"); });
}

Task<void> LinuxPop::_runScheduled() {
  long long next = co_await _publishPending();
  ++finishedRuns_;
  _schedule(next);
}

long long LinuxPop::_finishRun(long long delayMs) {
  busy_ = false;
  return delayMs;
}

Task<long long> LinuxPop::_publishPending() {
  if (busy_) co_return kRunIntervalMs;
  busy_ = true;
  if (playerCode_.empty() || apiBase_.empty()) co_return _finishRun(kRunIntervalMs);
  try {
    if (queue_.prune(nowMillis()) > 0) co_await _persist();
    if (queue_.isEmpty()) {
      failures_ = 0;
      co_return _finishRun(kRunIntervalMs);
    }
    for (int n = 0; n < kBatchesPerRun; ++n) {
      if (n > 0) co_await sleepFor(kBetweenBatches);
      std::vector<PopEntry> batch = queue_.takeBatch();
      if (batch.empty()) co_return _finishRun(kRunIntervalMs);
      co_await _persist();
      std::optional<std::string> key = co_await _ensureKey();
      ordered_json reports = ordered_json::array();
      std::vector<std::string> ids;
      for (const PopEntry& e : batch) {
        reports.push_back(e.toReport());
        ids.push_back(e.client_event_id);
      }
      PopOutcome outcome = co_await _postRest(std::move(reports), key, ids);
      switch (outcome.kind) {
        case PopOutcomeKind::retry:
          ++failures_;
          co_await _mqttFallback(std::move(batch), key);
          co_return _finishRun(PopDelivery::backoffMs(failures_));
        case PopOutcomeKind::unauthorized:
          ++failures_;
          keyRecheck_ = true;
          co_return _finishRun(PopDelivery::backoffMs(failures_));
        case PopOutcomeKind::drop:
          failures_ = 0;
          queue_.removeIds(std::set<std::string>(ids.begin(), ids.end()));
          co_await _persist();
          break;
        case PopOutcomeKind::processed:
          failures_ = 0;
          queue_.removeIds(outcome.doneIds);
          co_await _persist();
          if (!outcome.retryIds.empty()) co_return _finishRun(kRunIntervalMs);
          break;
      }
    }
    co_return _finishRun(kRunIntervalMs);
  } catch (...) {
    // Whatever was thrown, the run ends here with busy cleared, so the next one is scheduled.
    (void)debugLog("pop", "delivery run failed: " + describeError(std::current_exception()));
  }
  ++failures_;
  co_return _finishRun(PopDelivery::backoffMs(failures_));
}

Task<PopOutcome> LinuxPop::_postRest(ordered_json reports, std::optional<std::string> key,
                                     std::vector<std::string> ids) {
  std::string body = PopEnvelope::restBody(playerCode_, reports, key, _nowSec());
  HttpResponse response =
      co_await HttpClient::instance().send(jsonPost(apiBase_ + "player/content-proof-of-play", std::move(body)));
  if (response.failed()) {
    (void)debugLog("pop", "delivery failed: " + response.error);
    co_return PopOutcome::retry();
  }
  co_return PopDelivery::classify(response.status, response.body, ids);
}

Task<void> LinuxPop::_mqttFallback(std::vector<PopEntry> batch, std::optional<std::string> key) {
  if (!isConnected_ || !isConnected_()) co_return;
  const long long now = nowMillis();
  std::vector<PopEntry> due = queue_.dueForMqtt(batch, now);
  if (due.empty()) co_return;
  if (publish_) {
    ordered_json reports = ordered_json::array();
    for (const PopEntry& e : due) reports.push_back(e.toReport());
    publish_(PopEnvelope::mqttMessage(playerCode_, reports, key, _nowSec()));
  }
  queue_.markMqttSent(idsOf(due), now);
  co_await _persist();
}

Task<std::optional<std::string>> LinuxPop::_ensureKey() {
  if (key_ && !keyRecheck_) co_return key_;
  const long long now = nowMillis();
  if (now >= nextKeyAttemptMs_ || keyRecheck_) co_await _requestKey(now);
  co_return key_;
}

Task<void> LinuxPop::_requestKey(long long now) {
  json request = json::object();
  request["player_code"] = playerCode_;
  const std::string code = playerCode_;
  HttpResponse response = co_await HttpClient::instance().send(jsonPost(apiBase_ + "player/pop-key", encodeJson(request)));
  if (!response.failed() && (response.status == 200 || response.status == 201)) {
    auto answer = parseJson(response.body);
    std::optional<std::string> issued;
    if (answer && answer->is_object()) {
      auto it = answer->find("key");
      if (it != answer->end() && !it->is_null()) issued = textForm(*it);
    }
    if (PopSigning::isValidKey(issued)) {
      std::string key = *issued;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      key_ = key;
      keyRecheck_ = false;
      ordered_json stored = ordered_json::object();
      stored["key"] = key;
      stored["player_code"] = code;
      co_await _writeJson("key.json", std::move(stored));
      co_return;
    }
    nextKeyAttemptMs_ = now + kKeyRetryMs;
    co_return;
  }
  if (!response.failed() && response.status == 409) {
    keyRecheck_ = false;
    nextKeyAttemptMs_ = now + (key_ ? kKeyRetryMs : kKeyConflictWaitMs);
    co_return;
  }
  nextKeyAttemptMs_ = now + kKeyRetryMs;
}

}  // namespace lv
