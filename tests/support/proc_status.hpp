// What /proc says about this test process and its children.
#pragma once

#include <string>
#include <vector>

namespace lvtest {

// Resident memory of this process (VmRSS), in KiB.
long long residentKiB();
// The most resident memory of this process while it lives, sampled every 5 ms on the main loop
// (which the measured work must keep running), over what it was at the start, in KiB.
class ResidentGrowth {
 public:
  ResidentGrowth();
  ~ResidentGrowth();
  ResidentGrowth(const ResidentGrowth&) = delete;
  ResidentGrowth& operator=(const ResidentGrowth&) = delete;
  long long peakKiB() const { return peak_ - before_; }

 private:
  long long before_, peak_;
  unsigned source_;
};
// Direct children of this process; with `state` (e.g. 'Z') only those in that state.
std::vector<int> childProcesses(char state = 0);
// The state letter of a process ('R', 'S', 'Z', ...), or 0 when it no longer exists.
char processState(int pid);
// The web engine's page processes among the children of this process that have not ended.
std::vector<int> liveWebProcesses();

}  // namespace lvtest
