// The real player program (<build>/lumenvia-player) as a child process with its own HOME, its
// standard output and error in files; ended (and reaped) with this object, and killed by the
// kernel should the test process end first.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cms_sim/owned_process.hpp"

namespace lvtest {

class PlayerProcess {
 public:
  PlayerProcess(const std::string& home, const std::string& logFile);
  bool started() const { return proc_ != nullptr; }
  // Still running (it has not exited or been killed).
  bool running() { return proc_ && proc_->running(); }
  // Sends the signal to the player (as a service manager stops it with SIGTERM).
  void signal(int number);
  // Its process id (also that of its main thread); 0 when it did not start.
  int pid() const { return proc_ ? proc_->pid() : 0; }
  // The exit status once the player has exited on its own (none while it runs, or when a
  // signal ended it); waits up to ms for that.
  std::optional<int> exitStatus(int ms);

 private:
  std::unique_ptr<lvsim::OwnedProcess> proc_;
};

}  // namespace lvtest
