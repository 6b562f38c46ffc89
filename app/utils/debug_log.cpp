#include "utils/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/serial_chain.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
constexpr long long kRotateAt = 8 * 1024 * 1024;

struct LogState {
  SerialChain chain;
  long long estimate = -1;  // unknown until the first write
};
std::unique_ptr<LogState>& state() {
  static std::unique_ptr<LogState> s = std::make_unique<LogState>();
  return s;
}

void rotateIfOversized(LogState& s, const std::string& path) {
  if (s.estimate < 0) {
    long long size = fileSize(path);
    s.estimate = size < 0 ? 0 : size;
  }
  if (s.estimate >= kRotateAt) {
    std::string previous = path + ".previous";
    if (std::rename(path.c_str(), previous.c_str()) != 0) {
      std::fprintf(stderr, "debugLog rotation failed: %s\n", std::strerror(errno));
    }
    s.estimate = 0;
  }
}

void appendLine(LogState& s, const std::string& tag, const std::string& message) {
  const std::string dir = Paths::get().appSupportDir;
  if (!dirExists(dir) && !makeDirs(dir)) {
    std::fprintf(stderr, "[%s] debugLog failed: cannot create %s: %s\n", tag.c_str(), dir.c_str(), std::strerror(errno));
    return;
  }
  const std::string path = joinPath(dir, "lumenvia_debug.log");
  rotateIfOversized(s, path);
  std::string entry = isoLocal(Clock::instance().now()) + " [" + tag + "] " + message + "\n";
  // The log tells what the player did and saw: for the player's user alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ELOOP) fd = openFreshFile(path);  // a link in its place is never written through
  FILE* f = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (!f && fd >= 0) ::close(fd);
  if (!f) {
    std::fprintf(stderr, "[%s] debugLog failed: %s\n", tag.c_str(), std::strerror(errno));
    return;
  }
  size_t n = std::fwrite(entry.data(), 1, entry.size(), f);
  bool bad = n != entry.size() || std::fflush(f) != 0;
  int err = errno;
  std::fclose(f);
  if (bad) {
    std::fprintf(stderr, "[%s] debugLog failed: %s\n", tag.c_str(), std::strerror(err));
    return;
  }
  s.estimate += static_cast<long long>(utf16Length(message) + utf16Length(tag) + 40);
}

Task<void> writeEntry(std::string tag, std::string message) {
  try {
    appendLine(*state(), tag, message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[%s] debugLog failed: %s\n", tag.c_str(), e.what());
  }
  co_return;
}
}  // namespace

Future<void> debugLog(const std::string& tag, const std::string& message) {
  try {
    return state()->chain.enqueueVoid([tag, message]() { return writeEntry(tag, message); });
  } catch (...) {
    return readyFuture();
  }
}

std::string debugLogPath() { return joinPath(Paths::get().appSupportDir, "lumenvia_debug.log"); }

void resetDebugLogForTests() { state() = std::make_unique<LogState>(); }

}  // namespace lv
