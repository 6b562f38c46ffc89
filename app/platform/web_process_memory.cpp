#include "platform/web_process_memory.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "core/paths.hpp"

namespace lv {

std::string webProcessModuleFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&webProcessModuleFolder), &info) || !info.dli_fname) return "";
  return joinPath(parentDir(info.dli_fname), "web-process");
}

std::optional<long> processResidentAnonymousKiB(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0, shared = 0;
  if (!(in >> size >> resident >> shared)) return std::nullopt;
  const long pageKiB = ::sysconf(_SC_PAGESIZE) / 1024;
  return (resident - shared) * pageKiB;
}

}  // namespace lv
