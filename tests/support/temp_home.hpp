// Test fixtures: a temporary HOME with the player's paths pointed into it, a virtual clock,
// fake system programs on PATH that record their arguments, and main-loop helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lvtest {

// Makes a fresh temporary HOME, points lv::Paths and the preferences at it, and removes it
// again (also when the test process crashes or is killed). The package folders
// (/usr/lib/lumenvia-player, /var/lib/...) point inside it too.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

 private:
  std::string dir_;
  std::string oldHome_;
};

// Installs a VirtualClock as Clock::instance() for its lifetime.
class VirtualTime {
 public:
  VirtualTime();
  ~VirtualTime();
  lv::VirtualClock& clock() { return clock_; }
  void advance(lv::Millis d) { clock_.advance(d); }

 private:
  lv::VirtualClock clock_;
};

// A folder put first on PATH holding fake programs (removed as TempHome's is). Each fake
// appends one line per call to "<dir>/<name>.calls": its arguments joined by a unit
// separator (\x1f).
class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();
  // body: shell commands run after the call is recorded (default: exit 0).
  void add(const std::string& name, const std::string& body = "exit 0");
  std::vector<std::vector<std::string>> calls(const std::string& name) const;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string oldPath_;
};

// The bound of a wait for something real to happen (a page loaded, a frame played, a broker's
// message, a child process ended, a file written): an event normally comes long before it, and
// a machine busy with other work still meets it. Waits that expect nothing to happen keep their
// own short bounds.
constexpr int kEventBoundMs = 30000;

// Runs the default main context until done() or the real-time limit (ms) passes.
bool runLoopUntil(const std::function<bool()>& done, int limitMs = kEventBoundMs);
// Runs a task to completion on the main loop; fails the test on time-out.
template <typename T>
T runTask(lv::Task<T> task, int limitMs = kEventBoundMs) {
  auto f = lv::launch(std::move(task));
  bool finished = runLoopUntil([&] { return f.isDone(); }, limitMs);
  if (!finished) throw std::runtime_error("task did not finish in time");
  if constexpr (std::is_void_v<T>) {
    if (f.error()) std::rethrow_exception(f.error());
  } else {
    if (f.error()) std::rethrow_exception(f.error());
    return std::move(*f.state()->value);
  }
}
// Waits (running the main loop) for a future; rethrows its error; throws on time-out.
template <typename T>
T waitFor(const lv::Future<T>& f, int limitMs = kEventBoundMs) {
  if (!runLoopUntil([&] { return f.isDone(); }, limitMs)) throw std::runtime_error("future did not complete in time");
  if (f.error()) std::rethrow_exception(f.error());
  if constexpr (!std::is_void_v<T>) return *f.state()->value;
}
// Runs the main loop in real time until done() or realMs pass, moving the virtual clock along
// with real time (every 5 ms), for tests where network I/O meets the player's timers.
bool settleFollowing(VirtualTime& time, const std::function<bool()>& done, int realMs);
// Runs the main loop in real time until done() (false once realMs have passed). Whenever
// nothing is ready to run and no HTTP exchange is on its way, virtual time moves on by step:
// it stands for the code's own pauses and timers, never for the pace of the network.
bool advanceWhenQuiet(VirtualTime& time, const std::function<bool()>& done, lv::Millis step,
                      int realMs = 30000);
// A free port on 127.0.0.1 with nothing listening on it.
int unusedLoopbackPort();
// Iterates the main context for a short real time (lets GIO callbacks run).
void pumpLoop(int ms = 50);

std::string sourceDir();
std::string binaryDir();

}  // namespace lvtest
