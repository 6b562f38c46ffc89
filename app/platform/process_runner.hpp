// Runs operating-system programs as child processes: argument vector (no shell), PATH lookup,
// text on standard input, a time-out that kills and reaps the child, trimmed output.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

struct ProcessRequest {
  std::vector<std::string> argv;
  std::string stdinText;
  std::optional<Millis> timeout;  // none: unbounded
  std::map<std::string, std::string> extraEnv;
};

struct ProcessResult {
  bool started = false;     // false: the program could not be run (see error)
  bool timedOut = false;    // killed at its time-out
  int exitCode = -1;        // exit status when it exited normally, else -1
  std::string stdoutText;   // trimmed
  std::string stderrText;   // trimmed
  std::string error;        // why it did not start or did not finish
  bool ok() const { return started && !timedOut && exitCode == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Task<ProcessResult> run(ProcessRequest request) = 0;

  static ProcessRunner& instance();
  static void setInstance(ProcessRunner* runner);  // tests; nullptr restores the real runner
};

// Real runner on the default main context: posix_spawn, pipes and a child watch.
class SubprocessRunner : public ProcessRunner {
 public:
  Task<ProcessResult> run(ProcessRequest request) override;
};

// Convenience: run argv with a time-out.
Task<ProcessResult> runProcess(std::vector<std::string> argv, Millis timeout, std::string stdinText = {});

// Starts a program that outlives the player's interest in it (a console, a viewer): detached
// into its own session, reaped by the system, never waited for. False (with the error) when
// it could not be started.
bool startDetached(const std::vector<std::string>& argv, std::string& error);

// How a long-running child is started: its standard input, which of its outputs it hands over
// line by line, and variables added to the player's environment for it.
struct ChildOptions {
  enum class Lines {
    outputAndErrors,  // standard output with standard error joined to it
    output,           // standard output; standard error thrown away
    errors,           // standard error; standard output thrown away
  };
  bool pipeStdin = false;
  Lines lines = Lines::outputAndErrors;
  std::map<std::string, std::string> extraEnv;
};

// Long-running child (adapter, speech, console) with line-by-line output. Reaped when it exits.
class ChildProcess {
 public:
  ~ChildProcess();
  // nullptr on failure to start; the error is written into error.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const ChildOptions& options,
                                             std::string& error);
  // nullopt on failure to start; the error is written into error.
  // Standard error joins standard output unless discardStderr is set.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, bool pipeStdin, std::string& error,
                                             bool discardStderr = false);
  bool writeLine(const std::string& line);
  // Queues the line for the child's standard input without ever blocking the loop; lines are
  // written in order. False (and the line dropped) when the child does not run or more than
  // maxQueued bytes are still waiting for it.
  bool queueLine(const std::string& line, size_t maxQueued = 8 * 1024 * 1024);
  // Closes the child's standard input once the queued lines are written (the child then sees
  // the end of its input).
  void closeInput();
  void onLine(std::function<void(const std::string&)> fn) { lineFn_ = std::move(fn); }
  // Called once after the last line, when the child's output has ended.
  void onLinesEnd(std::function<void()> fn) { linesEndFn_ = std::move(fn); }
  void onExit(std::function<void(int exitCode)> fn) { exitFn_ = std::move(fn); }
  void kill();
  bool running() const { return running_; }
  int pid() const { return pid_; }

 private:
  ChildProcess() = default;
  void readNext();
  void writeNext();
  void closeInputNow();
  std::string queued_;   // lines waiting for the child's standard input
  bool writing_ = false;     // a block is on its way to the child
  bool closeWhenWritten_ = false;
  size_t writingBytes_ = 0;  // its size
  void* proc_ = nullptr;      // GSubprocess*
  void* stdoutData_ = nullptr;  // GDataInputStream*
  void* cancel_ = nullptr;    // GCancellable*
  bool running_ = false;
  int pid_ = 0;
  std::function<void(const std::string&)> lineFn_;
  std::function<void()> linesEndFn_;
  std::function<void(int)> exitFn_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
