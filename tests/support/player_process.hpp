// The real player program (<build>/lumenvia-player) as a child process with its own HOME, its
// standard output and error in files; ended (and reaped) with this object.
#pragma once

#include <gio/gio.h>

#include <string>

namespace lvtest {

class PlayerProcess {
 public:
  PlayerProcess(const std::string& home, const std::string& logFile);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  bool started() const { return proc_ != nullptr; }
  // Still running (it has not exited or been killed).
  bool running();

 private:
  GSubprocess* proc_ = nullptr;
};

}  // namespace lvtest
