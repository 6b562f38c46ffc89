// A child program that cannot outlive the process that started it: the kernel kills it when
// its parent ends, however the parent ends (a crash, a SIGKILL after a time-out). The parent
// death signal belongs to the thread that started the child, so start children from the main
// thread (as the fixtures and the simulator do).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvsim {

struct OwnedProcessOptions {
  std::string outputFile;  // standard output (and error, without errorFile) appended; empty: dropped
  std::string errorFile;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
};

class OwnedProcess {
 public:
  // Starts argv (looked up on PATH). Throws std::runtime_error when it cannot start.
  static std::unique_ptr<OwnedProcess> start(const std::vector<std::string>& argv,
                                             const OwnedProcessOptions& options = {});
  ~OwnedProcess();  // stop()
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the program has exited (it is reaped then).
  bool running();
  // The wait status (as waitpid gives it) once the program has been reaped.
  std::optional<int> waitStatus() const { return waitStatus_; }
  // SIGTERM, then SIGKILL when it has not exited after graceMs; reaps it either way.
  void stop(int graceMs = 5000);

 private:
  explicit OwnedProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  std::optional<int> waitStatus_;
};

}  // namespace lvsim
