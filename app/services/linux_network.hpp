// The device's network as the player sees it, and its only way to change Wi-Fi.
//
// status() measures the interfaces, the primary connection and the saved Wi-Fi networks with
// `nmcli` (or `ip` when NetworkManager does not run), cached for 60 s. run() carries out one
// Wi-Fi change job through the privileged network helper (request on standard input, JSON reply
// on standard output) and keeps the job's record in "linux-network.json" of the state folder,
// so that its outcome survives a restart. A password travels only on the helper's standard
// input; it is never logged or written anywhere.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

class LinuxNetwork {
 public:
  struct HelperResult {
    int exitCode = -1;
    std::string stdoutText;
    std::string stderrText;
  };
  // A system tool's standard output (empty on failure, non-zero exit or time-out).
  using CommandRunner = std::function<Task<std::string>(std::string program, std::vector<std::string> arguments)>;
  using HelperRunner = std::function<Task<HelperResult>(std::string request)>;
  using GroupProbe = std::function<Task<bool>()>;
  using LogHook = std::function<Future<void>(const std::string& message, const std::string& level)>;

  static constexpr int64_t kStatusCacheMs = 60'000;
  static constexpr Millis kHelperLimit{180'000};
  static constexpr Millis kToolLimit{10'000};

  static LinuxNetwork& instance();
  // Tests: the instance starts afresh (job file read again) in the same storage, so that a job
  // or measurement still suspended on it ends on live memory.
  static void resetForTests();

  LinuxNetwork();
  ~LinuxNetwork();
  LinuxNetwork(const LinuxNetwork&) = delete;
  LinuxNetwork& operator=(const LinuxNetwork&) = delete;

  std::string helperPath;           // the privileged network helper of the package
  CommandRunner command;            // runs nmcli, ip and id
  HelperRunner helper;              // runs the network helper
  GroupProbe inNetworkGroup;        // may the player's user run the helper
  std::function<WallTime()> clock;  // now
  std::function<void()> onChanged;  // after every job phase change
  LogHook onLog;                    // "info", "warning", "error"; skipped while unset

  std::optional<ordered_json> job;  // the last accepted job's record
  bool busy = false;                // a job runs

  // Completes when the job file has been read; every call awaits the same read.
  Future<void> load();
  Task<ordered_json> status(bool force = false);
  Task<ordered_json> report(std::string playerCode);
  // The report with every "signal" reduced to its band of ten, as JSON text.
  static std::string fingerprint(const ordered_json& report);
  // Carries out one Wi-Fi change job; the outcome is told through the job record, onChanged
  // and onLog only.
  Task<void> run(json request, std::string source = "the CMS");

  // Starts `pkexec <helper>` with the request on standard input and completes when the helper
  // has exited. Fails when the helper cannot be started or prints bytes that are not UTF-8.
  // The helper runs as root and cannot be stopped by the player: a `limit` ends only the
  // caller's wait (with a TimeLimitError), never the helper.
  static Task<HelperResult> pkexecHelper(std::string request, std::optional<Millis> limit = std::nullopt);

  // Terse `nmcli -t` output: one line's fields, and "key:value" lines as a map.
  static std::vector<std::string> fields(const std::string& line);
  static std::map<std::string, std::string> properties(const std::string& text);
  // The network helper's reply in its output: the last line that begins with "{", as a JSON
  // object (an empty object when there is none). Fails when that line is no JSON object.
  static json helperReply(const std::string& output);

  std::string jobFile() const;

 private:
  Task<void> readJobFile();
  Task<void> setPhase(std::string phase, std::string detail = {});
  Task<void> log(std::string message, std::string level);
  Task<std::vector<ordered_json>> nmInterfaces();
  Task<std::vector<ordered_json>> ipInterfaces();
  Task<ordered_json> primary(std::vector<ordered_json> interfaces);
  Task<std::vector<ordered_json>> saved();
  Task<void> carryOut(json request, std::string id, std::string source);
  // A new job record for the request: job, op, ssid, the phase and an empty detail.
  static ordered_json jobRecord(const json& request, const std::string& id, const std::string& phase);

  std::optional<Future<void>> loadFuture_;
  std::optional<ordered_json> cache_;
  std::optional<int64_t> cacheAtMs_;
  // Cleared when this instance ends: work that resumes afterwards leaves its successor alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
