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
// The memory a process holds of its own (KiB): its resident memory that no file backs, from
// /proc/<pid>/statm; cheap enough to read every second, also of a process of many gigabytes.
// (Pages of the libraries it maps are left out: they come and go with what other programs map.)
// None when it cannot be read.
std::optional<long> processResidentAnonymousKiB(int pid);

}  // namespace lv
