// Updates of the player's own package through the privileged updater of the package.
//
// run() carries out one CMS-approved (already verified) update job: it runs the updater with
// "--now", the target version and the artifact's SHA-256, follows the updater's status file,
// and decides from the updater's answers and the installed package version whether the job
// succeeded. The job's record lives in "linux-ota.json" of the state folder, so that a restart
// in the middle of an installation (the updater may restart the player) finds it again.
// exclusiveUpdate() queues every updater run, approved or managed, on one chain.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/serial_chain.hpp"
#include "core/task.hpp"
#include "platform/process_runner.hpp"

namespace lv {

class LinuxOta {
 public:
  using LogHook = std::function<Future<void>(const std::string& message, const std::string& level)>;
  using InstalledQuery = std::function<Task<std::optional<std::string>>(std::string package)>;
  using VersionComparison = std::function<Task<bool>(std::string a, std::string op, std::string b)>;
  using UpdaterRunner = std::function<Task<ProcessResult>(std::vector<std::string> arguments)>;

  static constexpr Millis kApprovedRunLimit{1'800'000};
  static constexpr double kTrustedStatusSeconds = 900;

  static LinuxOta& instance();
  // Tests: the instance starts afresh (job file read again) in the same storage, so that a job
  // still suspended on it ends on live memory.
  static void resetForTests();

  LinuxOta();
  ~LinuxOta();
  LinuxOta(const LinuxOta&) = delete;
  LinuxOta& operator=(const LinuxOta&) = delete;

  std::string statusPath;   // written by the updater
  std::string channelPath;  // part of the installed package
  Millis pollInterval{2000};
  InstalledQuery installedVersion;     // dpkg-query
  VersionComparison compareVersions;   // dpkg --compare-versions
  UpdaterRunner updaterRunner;         // pkexec update-player ...
  std::function<WallTime()> clock;
  std::function<void()> onChanged;     // after every change of the job
  LogHook onLog;                       // skipped while unset

  std::optional<ordered_json> job;

  Future<void> load();
  // One verified job {"job", "version", "sha256", "issued"}; managed: the updater is installed
  // and the user may run it.
  Task<void> run(json payload, bool managed);
  // One updater run, queued behind every earlier one; the result is this run's own. `limit`
  // bounds the caller's wait, the time in the queue included, and then fails it with a
  // TimeLimitError: a run still queued by then never starts, and one that has started goes on
  // (the updater runs as root and cannot be stopped) and holds the queue until it ends.
  Future<ProcessResult> exclusiveUpdate(bool now = false, std::optional<std::string> version = std::nullopt,
                                        std::optional<std::string> sha256 = std::nullopt,
                                        std::optional<Millis> limit = std::nullopt);
  // Whether the updater would take the text, given as an argument, for one of its options.
  static bool readsAsOption(const std::string& text);
  Task<ordered_json> report(std::string playerCode, bool supported);
  Task<ordered_json> channel();

  std::string jobFile() const;

  static Task<ProcessResult> _pkexecUpdater(std::vector<std::string> arguments);
  static Task<std::optional<std::string>> _dpkgInstalled(std::string package);
  static Task<bool> _dpkgCompare(std::string a, std::string op, std::string b);

 private:
  Task<void> _load();
  Task<void> _setPhase(std::string phase, std::string detail = {});
  void _save();
  Task<void> _resolve(std::optional<int> exitCode = std::nullopt, std::string stdoutText = {},
                      std::string stderrText = {});
  Task<bool> _reached(std::string target);
  json _freshStatus() const;
  void _watch();
  Task<void> _watchStep();
  Task<void> _progressStep(std::string target);
  Task<void> log(std::string message, std::string level);
  struct QueuedRun {
    Future<ProcessResult> result;            // the run's own outcome, once it has ended
    std::shared_ptr<bool> abandoned;         // set: a run not yet started never starts
  };
  QueuedRun queueUpdate(std::vector<std::string> arguments);
  double nowSeconds() const;
  std::string phase() const;

  SerialChain updaterChain_;
  std::optional<Future<void>> loadFuture_;
  TimerPtr watchTimer_;
  TimerPtr progressTimer_;
  // An approved updater run has not ended yet; it stays set after a run outlived its 1800 s
  // wait, until the updater has really exited.
  bool running_ = false;
  bool progressing_ = false;  // the progress timer may move the phase
  bool watchStepRunning_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
