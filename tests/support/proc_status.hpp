// What /proc says about this test process and its children.
#pragma once

#include <string>
#include <vector>

namespace lvtest {

// Resident memory of this process (VmRSS), in KiB.
long long residentKiB();
// Direct children of this process; with `state` (e.g. 'Z') only those in that state.
std::vector<int> childProcesses(char state = 0);
// The state letter of a process ('R', 'S', 'Z', ...), or 0 when it no longer exists.
char processState(int pid);
// The web engine's page processes among the children of this process that have not ended.
std::vector<int> liveWebProcesses();

}  // namespace lvtest
