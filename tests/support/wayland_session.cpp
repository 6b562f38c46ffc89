#include "support/wayland_session.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/child_ending.hpp"

namespace lvtest {

namespace {
// The compositor refuses to run as root; "nobody" owns its runtime folder instead.
constexpr const char* kCompositorUid = "65534";

std::string readText(const std::string& file) {
  gchar* text = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, nullptr, nullptr)) return "";
  std::string out = text;
  g_free(text);
  return out;
}

// The last lines of the compositor's log, for a failure message.
std::string tail(const std::string& text, size_t lines = 8) {
  size_t pos = text.size();
  for (size_t n = 0; n <= lines && pos != std::string::npos && pos > 0; ++n) pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos || pos >= text.size() ? text : text.substr(pos + 1);
}

gchar** environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
  gchar** envp = g_get_environ();
  for (const auto& [name, value] : extra) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  return envp;
}
}  // namespace

WaylandSession::WaylandSession(int width, int height) : width_(width), height_(height) {
  gchar* dir = g_dir_make_tmp("lumenvia-wayland-XXXXXX", nullptr);
  if (!dir) {
    failure_ = "cannot make a temporary folder";
    return;
  }
  dir_ = dir;
  g_free(dir);
  runtimeDir_ = dir_ + "/run";
  g_mkdir(runtimeDir_.c_str(), 0700);
  const uid_t uid = static_cast<uid_t>(std::atoi(kCompositorUid));
  if (chown(dir_.c_str(), uid, uid) != 0 || chown(runtimeDir_.c_str(), uid, uid) != 0) {
    failure_ = "cannot hand the runtime folder to the compositor's user (not root?)";
    return;
  }
  const std::string config = dir_ + "/sway.config";
  {
    std::ofstream out(config);
    out << "xwayland disable\n"
        << "output HEADLESS-1 resolution " << width << "x" << height << "\n";
  }
  g_chmod(config.c_str(), 0644);
  const std::string log = dir_ + "/sway.log";
  gchar* program = g_find_program_in_path("sway");
  if (!program) {
    failure_ = "sway is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  g_free(program);

  const std::string reuid = std::string("--reuid=") + kCompositorUid;
  const std::string regid = std::string("--regid=") + kCompositorUid;
  const std::string command = "exec sway -c '" + config + "' >'" + log + "' 2>&1";
  const gchar* argv[] = {"setpriv", reuid.c_str(), regid.c_str(), "--clear-groups", "--pdeathsig", "TERM",
                         "sh", "-c", command.c_str(), nullptr};
  gchar** envp = nullptr;
  {
    const gchar* clean[] = {"PATH=/usr/local/bin:/usr/bin:/bin", nullptr};
    envp = g_strdupv(const_cast<gchar**>(clean));
    envp = g_environ_setenv(envp, "HOME", dir_.c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_RUNTIME_DIR", runtimeDir_.c_str(), TRUE);
    envp = g_environ_setenv(envp, "WLR_BACKENDS", "headless", TRUE);
    envp = g_environ_setenv(envp, "WLR_RENDERER", "pixman", TRUE);
    envp = g_environ_setenv(envp, "WLR_LIBINPUT_NO_DEVICES", "1", TRUE);
  }
  GPid pid = 0;
  GError* error = nullptr;
  bool spawned = g_spawn_async(dir_.c_str(), const_cast<gchar**>(argv), envp,
                               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                               &error);
  g_strfreev(envp);
  if (!spawned) {
    failure_ = std::string("cannot start sway: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  pid_ = pid;

  // Ready once both its Wayland socket and its IPC socket are there.
  for (int waited = 0; waited < 20000; waited += 50) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      failure_ = "sway exited at start: " + tail(readText(log));
      return;
    }
    GDir* entries = g_dir_open(runtimeDir_.c_str(), 0, nullptr);
    std::string wayland, ipc;
    if (entries) {
      while (const gchar* name = g_dir_read_name(entries)) {
        std::string n = name;
        if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) wayland = n;
        if (n.rfind("sway-ipc.", 0) == 0) ipc = runtimeDir_ + "/" + n;
      }
      g_dir_close(entries);
    }
    if (!wayland.empty() && !ipc.empty()) {
      socket_ = wayland;
      ipcSocket_ = ipc;
      return;
    }
    g_usleep(50 * 1000);
  }
  failure_ = "sway made no Wayland socket within 20 s: " + tail(readText(log));
}

WaylandSession::~WaylandSession() {
  if (exported_) {
    for (const auto& [name, value] : savedEnv_) {
      if (value == "\x01")
        g_unsetenv(name.c_str());
      else
        g_setenv(name.c_str(), value.c_str(), TRUE);
    }
  }
  endChild(pid_);
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::vector<std::pair<std::string, std::string>> WaylandSession::clientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", socket_}, {"SWAYSOCK", ipcSocket_}};
}

void WaylandSession::exportToProcess() {
  if (exported_) return;
  exported_ = true;
  for (const auto& [name, value] : clientEnvironment()) {
    const char* old = g_getenv(name.c_str());
    savedEnv_.emplace_back(name, old ? old : "\x01");
    g_setenv(name.c_str(), value.c_str(), TRUE);
  }
}

std::string WaylandSession::ask(const std::string& type) const {
  const gchar* argv[] = {"swaymsg", "-r", "-t", type.c_str(), nullptr};
  gchar** envp = environmentWith(clientEnvironment());
  gchar* out = nullptr;
  gint status = 0;
  bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), envp, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &out, nullptr, &status, nullptr);
  g_strfreev(envp);
  std::string text = ran && out && g_spawn_check_wait_status(status, nullptr) ? out : "";
  g_free(out);
  return text;
}

bool WaylandSession::screenshot(const std::string& file) const {
  const gchar* argv[] = {"grim", "-t", "png", file.c_str(), nullptr};
  gchar** envp = environmentWith(clientEnvironment());
  gint status = 0;
  bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), envp,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  g_strfreev(envp);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace lvtest
