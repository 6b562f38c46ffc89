#include "platform/web_process_memory.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

#include "core/paths.hpp"

namespace lv {

std::string webProcessModuleFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&webProcessModuleFolder), &info) || !info.dli_fname) return "";
  return joinPath(parentDir(info.dli_fname), "web-process");
}

std::optional<long> processPrivateMemoryKiB(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!in) return std::nullopt;
  long total = 0;
  bool seen = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      total += std::atol(line.c_str() + line.find(':') + 1);
      seen = true;
    }
  }
  if (!seen) return std::nullopt;
  return total;
}

}  // namespace lv
