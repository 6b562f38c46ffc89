// A short program run to its end while the caller waits (for the few answers that are needed
// at once on the main loop): argument vector, PATH lookup, extra environment, trimmed output.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

namespace lv {

ProcessResult runProgramSync(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {});

}  // namespace lv
