// Folders that must not outlive this process, whatever ends it. Owners remove their folders
// as usual; what a crash or a SIGKILL (a test's time-out) leaves behind is removed by a small
// watcher outside the process tree, which wakes when this process is gone.
#pragma once

#include <string>

namespace lvsim {

// The folder is removed after this process ends, unless keepAfterExit() was called for it.
void removeAfterExit(const std::string& dir);
// Its owner removed it (or keeps it on purpose): the watcher leaves it alone.
void keepAfterExit(const std::string& dir);

// A new folder "<temporary folder>/<prefix>XXXXXX" that is removed after this process ends
// (see removeAfterExit). Throws std::runtime_error when it cannot be made.
std::string makeTempDirRemovedAfterExit(const std::string& prefix);
// Removes a folder with its content now (and forgets it for the watcher).
void removeTempDir(const std::string& dir);

}  // namespace lvsim
