#include "services/linux_network.hpp"

#include <glib.h>

#include <memory>
#include <stdexcept>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/renewable_instance.hpp"
#include "core/text.hpp"
#include "core/time_limit.hpp"
#include "platform/process_runner.hpp"

namespace lv {

namespace {

constexpr size_t kMaxJobId = 64;
constexpr size_t kMaxDetail = 200;

RenewableInstance<LinuxNetwork>& networkSlot() {
  static RenewableInstance<LinuxNetwork> instance;
  return instance;
}

Task<std::string> runTool(std::string program, std::vector<std::string> arguments) {
  std::vector<std::string> argv{std::move(program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult result = co_await runProcess(std::move(argv), LinuxNetwork::kToolLimit);
  co_return result.ok() ? result.stdoutText : std::string();
}

Task<bool> userInNetworkGroup() {
  std::vector<std::string> argv{"id", "-nG"};
  ProcessResult result = co_await runProcess(std::move(argv), LinuxNetwork::kToolLimit);
  if (!result.ok()) co_return false;
  for (const std::string& group : splitWhitespace(result.stdoutText))
    if (group == "lumenvia-network") co_return true;
  co_return false;
}

Task<LinuxNetwork::HelperResult> runHelperUnlimited(std::string request) {
  co_return co_await LinuxNetwork::pkexecHelper(std::move(request));
}

// Every occurrence of the password in a text for people, as written and as a JSON string
// body would carry it: whatever the helper prints about the job, the password goes no further.
std::string withoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  std::string quoted = encodeJson(json(password));
  std::string escaped = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : password;
  for (const std::string& secret : {escaped, password}) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// Why an operation must not reach the network helper, which runs as root; none when it may.
// Which operations the helper knows is settled between the CMS and the helper, so any text
// passes ("wifi_add", "wifi-forget", "WIFI_ADD") except one the helper could read as an option:
// a text that begins with "-", or one with white space or control characters (of any script)
// that could split it into words of which a later one does.
std::optional<std::string> operationRefusal(const json& op) {
  if (!op.is_string() || op.get_ref<const std::string&>().empty()) return "The change names no operation";
  const std::string& text = op.get_ref<const std::string&>();
  if (text[0] == '-' || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return "The operation could be read as an option";
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (g_unichar_isspace(c) || g_unichar_iscntrl(c)) return "The operation could be read as an option";
  }
  return std::nullopt;
}

// The last line of the helper's output that begins with "{", as a JSON object.
json helperReply(const std::string& output) {
  std::optional<std::string> last;
  for (const std::string& line : splitText(output, '\n')) {
    std::string t = trim(line);
    if (startsWith(t, "{")) last = t;
  }
  if (!last) return json::object();
  auto reply = parseJson(*last);
  if (!reply || !reply->is_object()) throw std::runtime_error("FormatException: the network helper's reply is not a JSON object");
  return *reply;
}

std::string jobText(const std::optional<ordered_json>& job, const char* key) {
  return job && job->contains(key) ? textForm((*job)[key]) : std::string();
}

// The signal of a record reduced to its band of ten.
void bandSignal(ordered_json& record) {
  if (!record.is_object() || !record.contains("signal")) return;
  ordered_json& signal = record["signal"];
  if (signal.is_number_integer())
    signal = signal.get<long long>() / 10;
  else
    signal = nullptr;
}

}  // namespace

LinuxNetwork& LinuxNetwork::instance() { return networkSlot().get(); }

void LinuxNetwork::resetForTests() { networkSlot().renew(); }

LinuxNetwork::LinuxNetwork()
    : helperPath(joinPath(Paths::get().packageLibDir, "network-helper")),
      command(runTool),
      helper(runHelperUnlimited),
      inNetworkGroup(userInNetworkGroup),
      clock([] { return Clock::instance().now(); }) {}

LinuxNetwork::~LinuxNetwork() { *alive_ = false; }

std::string LinuxNetwork::jobFile() const { return joinPath(Paths::get().stateDir, "linux-network.json"); }

// ---------------------------------------------------------------- job record

Future<void> LinuxNetwork::load() {
  if (!loadFuture_) loadFuture_ = launch(readJobFile());
  return *loadFuture_;
}

Task<void> LinuxNetwork::readJobFile() {
  if (fileExists(jobFile())) {
    auto text = readFileText(jobFile());
    std::optional<json> value;
    if (text) value = parseJson(*text);
    if (value && value->is_object()) job = ordered_json::parse(encodeJson(*value));
  }
  if (job && job->value("phase", ordered_json("")) == "applying") {
    try {
      co_await setPhase("failed", "The player restarted during the change");
    } catch (const std::exception&) {
      // The record stays failed in memory; the next accepted job writes the file anew.
    }
  }
}

Task<void> LinuxNetwork::setPhase(std::string phase, std::string detail) {
  if (!job) co_return;
  (*job)["phase"] = phase;
  (*job)["detail"] = utf16Prefix(detail, kMaxDetail);
  std::string file = jobFile();
  makeDirs(parentDir(file));
  if (!writeFileAtomic(file, encodeJson(*job))) throw std::runtime_error("Cannot write " + file);
  cacheAtMs_.reset();
  if (onChanged) onChanged();
}

Task<void> LinuxNetwork::log(std::string message, std::string level) {
  if (!onLog) co_return;
  co_await onLog(message, level);
}

// ---------------------------------------------------------------- report

Task<ordered_json> LinuxNetwork::report(std::string playerCode) {
  co_await load();
  ordered_json measured = co_await status();
  ordered_json out = ordered_json::object();
  out["protocol"] = "linux_network_v1";
  out["player"] = playerCode;
  for (auto it = measured.begin(); it != measured.end(); ++it) out[it.key()] = it.value();
  for (const char* key : {"job", "phase", "detail"})
    out[key] = jobText(job, key);
  co_return out;
}

std::string LinuxNetwork::fingerprint(const ordered_json& report) {
  ordered_json copy = report;
  if (copy.contains("primary")) bandSignal(copy["primary"]);
  if (copy.contains("interfaces") && copy["interfaces"].is_array())
    for (auto& record : copy["interfaces"]) bandSignal(record);
  return encodeJson(copy);
}

json LinuxNetwork::helperReply(const std::string& output) { return lv::helperReply(output); }

// ---------------------------------------------------------------- jobs

Task<void> LinuxNetwork::run(json request, std::string source) {
  co_await load();
  std::string id;
  if (request.is_object()) id = memberText(request, "job");
  if (id.empty() || utf16Length(id) > kMaxJobId) co_return;
  if (job && job->value("job", ordered_json()) == id) co_return;
  if (busy) {
    co_await log("Network change ignored: another change is running", "warning");
    co_return;
  }
  // A refused job is recorded as failed with its reason, so that the CMS learns its fate.
  if (auto refusal = operationRefusal(request.value("op", json()))) {
    job = jobRecord(request, id, "failed");
    co_await setPhase("failed", *refusal);
    co_await log("Network change refused: " + *refusal, "warning");
    co_return;
  }
  busy = true;
  std::shared_ptr<bool> alive = alive_;
  std::exception_ptr failure;
  try {
    co_await carryOut(std::move(request), std::move(id), std::move(source));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  busy = false;
  if (failure) std::rethrow_exception(failure);
}

ordered_json LinuxNetwork::jobRecord(const json& request, const std::string& id, const std::string& phase) {
  ordered_json record = ordered_json::object();
  record["job"] = id;
  record["op"] = ordered_json::parse(encodeJson(request.value("op", json())));
  record["ssid"] = memberText(request, "ssid");
  record["phase"] = phase;
  record["detail"] = "";
  return record;
}

Task<void> LinuxNetwork::carryOut(json request, std::string id, std::string source) {
  std::string ssid = memberText(request, "ssid");
  ordered_json record = jobRecord(request, id, "applying");
  job = record;
  std::shared_ptr<bool> alive = alive_;
  co_await setPhase("applying");

  ordered_json measured = co_await status(true);
  if (!*alive) co_return;
  if (measured.value("supported", ordered_json(false)) != true) {
    co_await setPhase("failed", "Wi-Fi management is not enabled on this device");
    co_return;
  }
  std::string op = memberText(request, "op");
  co_await log("Network change requested from " + source + ": " + op + " \"" + ssid + "\"", "info");

  ordered_json helperRequest = ordered_json::object();
  helperRequest["job"] = id;
  helperRequest["op"] = record["op"];
  helperRequest["ssid"] = ssid;
  helperRequest["password"] = "";
  if (request.contains("password")) helperRequest["password"] = ordered_json::parse(encodeJson(request["password"]));
  helperRequest["hidden"] = memberIsTrue(request, "hidden");
  helperRequest["connect"] = memberIsTrue(request, "connect");

  std::string password;
  if (helperRequest["password"].is_string()) password = helperRequest["password"].get<std::string>();
  std::string phase = "failed";
  std::string detail;
  // The helper runs as root, so the player cannot stop it: the limit ends the wait for its
  // answer, and the job stays busy until the helper has really ended.
  Future<HelperResult> helperRun = launch(helper(encodeJson(helperRequest)));
  try {
    HelperResult result = co_await waitWithin(helperRun, kHelperLimit);
    json reply = helperReply(result.stdoutText);
    std::string replied;
    if (reply.contains("phase") && reply["phase"].is_string()) replied = reply["phase"].get<std::string>();
    if (result.exitCode == 0 && (replied == "applied" || replied == "failed")) {
      phase = replied;
      detail = memberText(reply, "detail");
    } else {
      detail = trim(result.stderrText);
      if (detail.empty()) detail = "The network change did not complete";
    }
  } catch (const std::exception& e) {
    detail = e.what();
  }
  if (!*alive) co_return;
  detail = withoutPassword(detail, password);
  std::exception_ptr stopped;
  try {
    co_await setPhase(phase, detail);
    co_await log("Network change " + phase + ": " + utf16Prefix(detail, kMaxDetail), phase == "applied" ? "info" : "error");
  } catch (...) {
    stopped = std::current_exception();
  }
  co_await settle(helperRun);
  if (stopped) std::rethrow_exception(stopped);
}

namespace {
Task<LinuxNetwork::HelperResult> runNetworkHelper(std::string request) {
  ProcessRequest process;
  process.argv = {"pkexec", joinPath(Paths::get().packageLibDir, "network-helper")};
  process.stdinText = std::move(request);
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(process));
  if (!result.started) throw std::runtime_error("pkexec: " + result.error);
  if (!g_utf8_validate(result.stdoutText.data(), static_cast<gssize>(result.stdoutText.size()), nullptr) ||
      !g_utf8_validate(result.stderrText.data(), static_cast<gssize>(result.stderrText.size()), nullptr))
    throw std::runtime_error("FormatException: the network helper's output is not UTF-8");
  co_return LinuxNetwork::HelperResult{result.exitCode, result.stdoutText, result.stderrText};
}
}  // namespace

Task<LinuxNetwork::HelperResult> LinuxNetwork::pkexecHelper(std::string request, std::optional<Millis> limit) {
  Future<HelperResult> run = launch(runNetworkHelper(std::move(request)));
  if (!limit) co_return co_await run;
  co_return co_await waitWithin(run, *limit);
}

}  // namespace lv
