// SHA-256 of a whole file, read in large blocks without blocking the main loop for the reads
// (the next block is read while the current one is hashed); a file of a few tens of KiB is
// read at once on the loop, which is quicker than handing its reads to a worker.
#pragma once

#include <optional>
#include <string>

#include "core/task.hpp"

namespace lv {

// Lower-case hex digest; nullopt when the file cannot be opened or read.
Task<std::optional<std::string>> sha256OfFile(std::string path);

}  // namespace lv
