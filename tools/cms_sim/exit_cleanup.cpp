#include "cms_sim/exit_cleanup.hpp"

#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace lvsim {

namespace {

// The watcher reads "+DIR" and "-DIR" lines until this process is gone (end of input, however
// the process ended), then removes the folders still listed. It ignores the signals a terminal
// or a test runner sends to the process group.
constexpr const char* kWatcher = R"(
trap '' INT TERM HUP PIPE
declare -A listed
while IFS= read -r line; do
  dir=${line:1}
  case $line in
    +*) listed[$dir]=1 ;;
    -*) unset 'listed[$dir]' ;;
  esac
done
for dir in "${!listed[@]}"; do rm -rf -- "$dir"; done
)";

class Watcher {
 public:
  static Watcher& instance() {
    static Watcher* w = new Watcher();  // lives until the process ends: its socket is the signal
    return *w;
  }
  void send(char verb, const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) start();
    if (fd_ < 0) return;
    std::string line = verb + dir + "\n";
    // A watcher that is gone must not take this process with it (no SIGPIPE).
    (void)!::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
  }

 private:
  void start() {
    started_ = true;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    const char* argv[] = {"bash", "-c", kWatcher, nullptr};
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD the watcher is started through an intermediate child that exits
    // at once: it is nobody's child here, so whatever ends this process's tree spares it.
    gboolean ok = g_spawn_async_with_fds(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                         nullptr, nullptr, pair[1], -1, -1, &error);
    close(pair[1]);
    if (!ok) {
      g_printerr("folder watcher did not start: %s\n", error ? error->message : "spawn failed");
      g_clear_error(&error);
      close(pair[0]);
      return;
    }
    fd_ = pair[0];
  }
  std::mutex mutex_;
  bool started_ = false;
  int fd_ = -1;
};

}  // namespace

void removeAfterExit(const std::string& dir) {
  if (!dir.empty() && dir.find('\n') == std::string::npos) Watcher::instance().send('+', dir);
}

void keepAfterExit(const std::string& dir) {
  if (!dir.empty() && dir.find('\n') == std::string::npos) Watcher::instance().send('-', dir);
}

std::string makeTempDirRemovedAfterExit(const std::string& prefix) {
  GError* error = nullptr;
  std::string pattern = prefix + "XXXXXX";
  gchar* made = g_dir_make_tmp(pattern.c_str(), &error);
  if (!made) {
    std::string why = error ? error->message : "mkdtemp failed";
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  std::string dir = made;
  g_free(made);
  removeAfterExit(dir);
  return dir;
}

void removeTempDir(const std::string& dir) {
  if (dir.empty() || dir == "/") return;
  gchar* argv[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), const_cast<gchar*>("--"),
                   const_cast<gchar*>(dir.c_str()), nullptr};
  gint status = 0;
  g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  keepAfterExit(dir);
}

}  // namespace lvsim
