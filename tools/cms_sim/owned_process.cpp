#include "cms_sim/owned_process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lvsim {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void dieWithParent(gpointer parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the signal was armed.
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent))) _exit(127);
}

}  // namespace

namespace {
int openOutput(const std::string& file) {
  if (file.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}
}  // namespace

std::unique_ptr<OwnedProcess> OwnedProcess::start(const std::vector<std::string>& argv,
                                                  const OwnedProcessOptions& options) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int output = openOutput(options.outputFile);
  int errors = options.errorFile.empty() ? output : openOutput(options.errorFile);
  int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  gchar** envp = g_get_environ();
  for (const auto& [key, value] : options.environment) envp = g_environ_setenv(envp, key.c_str(), value.c_str(), TRUE);
  GPid pid = 0;
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  gboolean ok = output >= 0 && errors >= 0 && input >= 0 &&
                g_spawn_async_with_fds(nullptr, args.data(), envp, flags, dieWithParent,
                                       GINT_TO_POINTER(static_cast<int>(getpid())), &pid, input, output, errors,
                                       &error);
  g_strfreev(envp);
  for (int fd : {input, output, errors != output ? errors : -1})
    if (fd >= 0) close(fd);
  if (!ok) {
    std::string why = error ? error->message : "cannot open its input or output";
    g_clear_error(&error);
    throw std::runtime_error("cannot start " + argv.front() + ": " + why);
  }
  return std::unique_ptr<OwnedProcess>(new OwnedProcess(pid));
}

bool OwnedProcess::running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) waitStatus_ = status;
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return !reaped_;
}

void OwnedProcess::stop(int graceMs) {
  if (!running()) return;
  kill(pid_, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (!running()) return;
    g_usleep(10 * 1000);
  }
  kill(pid_, SIGKILL);
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) waitStatus_ = status;
  reaped_ = true;
}

OwnedProcess::~OwnedProcess() { stop(); }

}  // namespace lvsim
