#include "services/linux_ota.hpp"

#include <memory>
#include <stdexcept>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/renewable_instance.hpp"
#include "core/text.hpp"
#include "core/time_limit.hpp"
#include "platform/preferences.hpp"

namespace lv {

namespace {

constexpr size_t kMaxId = 64;
constexpr size_t kMaxOtaDetail = 200;
constexpr Millis kDpkgLimit{10'000};

RenewableInstance<LinuxOta>& otaSlot() {
  static RenewableInstance<LinuxOta> instance;
  return instance;
}

bool isLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

LinuxOta& LinuxOta::instance() { return otaSlot().get(); }

void LinuxOta::resetForTests() { otaSlot().renew(); }

LinuxOta::LinuxOta()
    : statusPath(joinPath(Paths::get().packageStateDir, "update-status.json")),
      channelPath(joinPath(Paths::get().packageLibDir, "update-channel.json")),
      installedVersion(_dpkgInstalled),
      compareVersions(_dpkgCompare),
      updaterRunner(_pkexecUpdater),
      clock([] { return Clock::instance().now(); }) {}

LinuxOta::~LinuxOta() { *alive_ = false; }

std::string LinuxOta::jobFile() const { return joinPath(Paths::get().stateDir, "linux-ota.json"); }

double LinuxOta::nowSeconds() const {
  return static_cast<double>(std::chrono::duration_cast<Millis>(clock().time_since_epoch()).count()) / 1000.0;
}

std::string LinuxOta::phase() const { return job ? memberText(*job, "phase") : ""; }

Task<void> LinuxOta::log(std::string message, std::string level) {
  if (!onLog) co_return;
  co_await onLog(message, level);
}

// ---------------------------------------------------------------- approved jobs

Task<void> LinuxOta::run(json payload, bool managed) {
  co_await load();
  if (!payload.is_object()) co_return;
  std::string id = memberText(payload, "job");
  std::string target = memberText(payload, "version");
  if (id.empty() || target.empty() || utf16Length(id) > kMaxId || utf16Length(target) > kMaxId) co_return;
  if (job && memberText(*job, "job") == id) co_return;  // a job id runs once, whatever its outcome
  // An updater that outlived its wait still runs as root: no other job starts before it ends.
  auto inProgress = [this] { return running_ || phase() == "downloading" || phase() == "installing"; };
  if (inProgress()) {
    if (!running_) co_await _resolve();
    if (inProgress()) {
      co_await log("Player update request ignored: another update is running", "warning");
      co_return;
    }
  }

  if (watchTimer_) watchTimer_->cancel();
  ordered_json record = ordered_json::object();
  record["job"] = id;
  record["target"] = target;
  record["phase"] = "downloading";
  record["detail"] = "";
  record["issued"] = nullptr;
  if (payload.contains("issued")) record["issued"] = ordered_json::parse(encodeJson(payload["issued"]));
  record["started"] = nowSeconds();
  job = record;
  _save();
  if (onChanged) onChanged();

  if (!managed) {
    co_await _setPhase("failed", "Managed updates are not enabled on this device");
    co_return;
  }
  std::string sha = memberText(payload, "sha256");
  if (!isLowerHexDigest(sha)) {
    co_await _setPhase("failed", "Approved update is missing its artifact checksum");
    co_return;
  }
  // The target goes into the argument vector of an updater that runs as root: one the updater
  // would take for one of its options never reaches it, and the CMS sees the job fail.
  if (readsAsOption(target)) {
    co_await _setPhase("failed", "Approved update version reads as an updater option");
    co_return;
  }
  co_await log("Player update requested from the CMS: " + target, "info");

  running_ = true;
  progressing_ = true;
  progressTimer_ = Clock::instance().periodic(pollInterval, [this, target] {
    spawn(_progressStep(target), "LinuxOta progress");
  });
  std::vector<std::string> arguments{"--now", target, sha};
  QueuedRun updater = queueUpdate(std::move(arguments));
  std::optional<ProcessResult> result;
  std::string failure;
  try {
    result = co_await waitWithin(updater.result, kApprovedRunLimit);
  } catch (const std::exception& e) {
    *updater.abandoned = true;
    failure = e.what();
  }
  if (progressTimer_) progressTimer_->cancel();
  progressTimer_.reset();
  progressing_ = false;
  std::exception_ptr stopped;
  try {
    if (result)
      co_await _resolve(result->exitCode, result->stdoutText, result->stderrText);
    else
      co_await _setPhase("failed", failure);
    std::string outcome = phase();
    co_await log(trim("Player update " + outcome + ": " + target + " " + memberText(*job, "detail")),
                 outcome == "updated" ? "info" : "error");
  } catch (...) {
    stopped = std::current_exception();
  }
  co_await settle(updater.result);
  running_ = false;
  if (stopped) std::rethrow_exception(stopped);
}

Task<void> LinuxOta::_progressStep(std::string target) {
  json status = _freshStatus();
  std::string st = memberText(status, "status");
  if ((st == "downloading" || st == "installing") && memberText(status, "version") == target && progressing_)
    co_await _setPhase(st);
}

bool LinuxOta::readsAsOption(const std::string& text) { return !text.empty() && text[0] == '-'; }

LinuxOta::QueuedRun LinuxOta::queueUpdate(std::vector<std::string> arguments) {
  auto abandoned = std::make_shared<bool>(false);
  UpdaterRunner runner = updaterRunner;
  Future<ProcessResult> result =
      updaterChain_.enqueue<ProcessResult>([runner, arguments, abandoned]() -> Task<ProcessResult> {
        // Nobody waits for this run any more: starting it now would install behind the back of
        // a caller that has already reported it failed.
        if (*abandoned) throw std::runtime_error("Update run cancelled: its wait was abandoned");
        // The updater stops and replaces the player: what it stored must be on disk first.
        Preferences::instance().flush();
        return runner(arguments);
      });
  return QueuedRun{result, abandoned};
}

Future<ProcessResult> LinuxOta::exclusiveUpdate(bool now, std::optional<std::string> version,
                                                std::optional<std::string> sha256, std::optional<Millis> limit) {
  std::vector<std::string> arguments;
  if (now) arguments.push_back("--now");
  if (version) arguments.push_back(*version);
  if (sha256) arguments.push_back(*sha256);
  QueuedRun run = queueUpdate(std::move(arguments));
  if (!limit) return run.result;
  return launch([](QueuedRun queued, Millis bound) -> Task<ProcessResult> {
    try {
      co_return co_await waitWithin(queued.result, bound);
    } catch (const TimeLimitError&) {
      *queued.abandoned = true;
      throw;
    }
  }(std::move(run), *limit));
}

// ---------------------------------------------------------------- job record

Task<void> LinuxOta::_setPhase(std::string newPhase, std::string detail) {
  if (!job) co_return;
  detail = utf16Prefix(detail, kMaxOtaDetail);
  if (memberText(*job, "phase") == newPhase && memberText(*job, "detail") == detail) co_return;
  (*job)["phase"] = newPhase;
  (*job)["detail"] = detail;
  _save();
  if (onChanged) onChanged();
}

void LinuxOta::_save() {
  std::string file = jobFile();
  makeDirs(parentDir(file));
  if (!writeFileAtomic(file, job ? encodeJson(*job) : std::string("null"))) throw std::runtime_error("Cannot write " + file);
}

// ---------------------------------------------------------------- report and channel

Task<ordered_json> LinuxOta::report(std::string playerCode, bool supported) {
  co_await load();
  ordered_json channelRecord = co_await channel();
  std::string package = channelRecord["package"].get<std::string>();
  std::optional<std::string> version = co_await installedVersion(package);
  ordered_json out = ordered_json::object();
  out["protocol"] = "linux_ota_v1";
  out["player"] = playerCode;
  out["platform"] = channelRecord["platform"];
  out["package"] = package;
  out["version"] = version.value_or("");
  out["supported"] = supported;
  for (const char* key : {"job", "phase", "detail"}) {
    std::string value;
    if (job) value = memberText(*job, key);
    out[key] = value;
  }
  co_return out;
}

Task<ordered_json> LinuxOta::channel() {
  ordered_json out = ordered_json::object();
  out["platform"] = "linux";
  out["package"] = "lumenvia-player";
  auto text = readFileText(channelPath);
  std::optional<json> value;
  if (text) value = parseJson(*text);
  if (value && value->is_object()) {
    if (value->contains("platform") && !(*value)["platform"].is_null()) out["platform"] = textForm((*value)["platform"]);
    if (value->contains("package") && !(*value)["package"].is_null()) out["package"] = textForm((*value)["package"]);
  }
  co_return out;
}

// ---------------------------------------------------------------- outside programs

Task<ProcessResult> LinuxOta::_pkexecUpdater(std::vector<std::string> arguments) {
  ProcessRequest request;
  request.argv = {"pkexec", joinPath(Paths::get().packageLibDir, "update-player")};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error("pkexec: " + result.error);
  co_return result;
}

Task<std::optional<std::string>> LinuxOta::_dpkgInstalled(std::string package) {
  std::vector<std::string> argv{"dpkg-query", "-W", "-f=${Version}", package};
  ProcessResult result = co_await runProcess(std::move(argv), kDpkgLimit);
  if (!result.ok() || trim(result.stdoutText).empty()) co_return std::nullopt;
  co_return trim(result.stdoutText);
}

Task<bool> LinuxOta::_dpkgCompare(std::string a, std::string op, std::string b) {
  std::vector<std::string> argv{"dpkg", "--compare-versions", a, op, b};
  ProcessResult result = co_await runProcess(std::move(argv), kDpkgLimit);
  co_return result.ok();
}

}  // namespace lv
