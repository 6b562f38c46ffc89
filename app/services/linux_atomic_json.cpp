#include "services/linux_atomic_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/paths.hpp"

namespace lv {

namespace {
void writeWhole(const std::string& path, const std::string& text) {
  std::string dir = parentDir(path);
  if (!dirExists(dir) && !makeDirs(dir)) throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
  const std::string part = path + ".part";
  std::string failure;
  int fd = openFreshFile(part);
  if (fd < 0) {
    failure = "cannot open " + part + ": " + std::strerror(errno);
  } else {
    size_t off = 0;
    while (off < text.size() && failure.empty()) {
      ssize_t w = ::write(fd, text.data() + off, text.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        failure = "cannot write " + part + ": " + std::strerror(errno);
      else
        off += static_cast<size_t>(w);
    }
    if (failure.empty() && ::fsync(fd) != 0) failure = "cannot sync " + part + ": " + std::strerror(errno);
    ::close(fd);
    if (failure.empty() && ::rename(part.c_str(), path.c_str()) != 0)
      failure = "cannot rename " + part + ": " + std::strerror(errno);
  }
  if (fileExists(part)) ::unlink(part.c_str());
  if (!failure.empty()) throw std::runtime_error(failure);
}

Task<void> writeStep(std::string path, std::string text) {
  writeWhole(path, text);
  co_return;
}
}  // namespace

Future<void> LinuxAtomicJson::write(const std::string& path, const json& value) {
  return writeText(path, value.dump());  // dump() throws on invalid UTF-8, before anything is queued
}

Future<void> LinuxAtomicJson::writeText(const std::string& path, std::string encoded) {
  return chain_.enqueueVoid([path, encoded = std::move(encoded)]() { return writeStep(path, encoded); });
}

}  // namespace lv
