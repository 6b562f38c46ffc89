// The web processes of the player's pages, seen from the player: where the engine finds the
// module that names each page's process (lumenvia-web-process, built beside the player
// library), and how much memory a process holds for itself.
#pragma once

#include <optional>
#include <string>

namespace lv {

// The name of the message in which a page's web process gives its process id.
inline constexpr const char* kWebProcessMessage = "lumenvia-web-process";

// "<folder of the player library>/web-process".
std::string webProcessModuleFolder();
// Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup in KiB; none when it cannot be read.
std::optional<long> processPrivateMemoryKiB(int pid);

}  // namespace lv
