// Deciding an update job's outcome from the updater's status file, its answers and the
// installed version; the start-up resolution and the 2-second watch of a running job.
#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/linux_ota.hpp"

namespace lv {

namespace {

double otaNumber(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Why a run that reached no decision failed (kept out of the coroutine: g++ 12 mishandles
// temporaries of conditional expressions in coroutine frames).
std::string otaFailureText(const std::string& error, const std::string& stdoutText, bool hasExitCode,
                        const std::string& target) {
  if (!error.empty()) return error;
  if (trim(stdoutText) == "deferred") return "Update deferred";
  if (!hasExitCode) return "Update did not complete";
  return "Update did not reach version " + target;
}

}  // namespace

Future<void> LinuxOta::load() {
  if (!loadFuture_) loadFuture_ = launch(_load());
  return *loadFuture_;
}

Task<void> LinuxOta::_load() {
  if (fileExists(jobFile())) {
    auto text = readFileText(jobFile());
    std::optional<json> value;
    if (text) value = parseJson(*text);
    if (value && value->is_object())
      job = ordered_json::parse(encodeJson(*value));
    else
      job.reset();
  }
  std::string current = phase();
  if (current == "downloading" || current == "installing" || current == "updated") co_await _resolve();
  current = phase();
  if (current == "downloading" || current == "installing") _watch();
}

json LinuxOta::_freshStatus() const {
  if (!job || !job->contains("started") || !(*job)["started"].is_number()) return json::object();
  auto text = readFileText(statusPath);
  auto status = text ? parseJson(*text) : std::nullopt;
  if (!status || !status->is_object()) return json::object();
  if (otaNumber(*status, "timestamp") < (*job)["started"].get<double>()) return json::object();
  return *status;
}

Task<bool> LinuxOta::_reached(std::string target) {
  ordered_json channelRecord = co_await channel();
  std::optional<std::string> installed = co_await installedVersion(channelRecord["package"].get<std::string>());
  if (!installed) co_return false;
  co_return co_await compareVersions(*installed, "eq", target);
}

Task<void> LinuxOta::_resolve(std::optional<int> exitCode, std::string stdoutText, std::string stderrText) {
  if (!job) co_return;
  json status = _freshStatus();
  std::string st = memberText(status, "status");
  std::string target = memberText(*job, "target");
  bool same = status.contains("version") && memberText(status, "version") == target;
  std::string reason = status.contains("reason") && status["reason"].is_string() ? status["reason"].get<std::string>() : "";
  std::string error = trim(stderrText);

  if (st == "rolled_back") {
    bool keep = false;
    if (phase() == "updated") keep = co_await _reached(target);
    if (keep) co_return;
    std::string detail = reason;
    if (detail.empty()) detail = "Update rolled back; the previous package was restored";
    co_await _setPhase("failed", detail);
    co_return;
  }
  if (st == "updated" && same) {
    co_await _setPhase("updated");
    co_return;
  }
  if (st == "failed" && same) {
    std::string detail = reason;
    if (detail.empty()) detail = error;
    if (detail.empty()) detail = "Update download or verification failed";
    co_await _setPhase("failed", detail);
    co_return;
  }
  if (!exitCode && (st == "downloading" || st == "installing") && same &&
      nowSeconds() - otaNumber(status, "timestamp") < kTrustedStatusSeconds) {
    co_await _setPhase(st);
    co_return;
  }
  bool reached = false;
  if (phase() == "updated" || (status.empty() && (!exitCode || *exitCode == 0))) reached = co_await _reached(target);
  if (phase() == "updated" && reached) co_return;
  if (status.empty() && (!exitCode || *exitCode == 0) && reached) {
    co_await _setPhase("updated");
    co_return;
  }
  co_await _setPhase("failed", otaFailureText(error, stdoutText, exitCode.has_value(), target));
}

void LinuxOta::_watch() {
  if (watchTimer_) watchTimer_->cancel();
  watchTimer_ = Clock::instance().periodic(pollInterval, [this] {
    if (watchStepRunning_ || running_ || !job) return;
    spawn(_watchStep(), "LinuxOta watch");
  });
}

Task<void> LinuxOta::_watchStep() {
  watchStepRunning_ = true;
  try {
    co_await _resolve();
    std::string current = phase();
    if (current != "downloading" && current != "installing" && watchTimer_) watchTimer_->cancel();
  } catch (const std::exception&) {
    // a failing step ends this step only
  }
  watchStepRunning_ = false;
}

}  // namespace lv
