#include "support/child_ending.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace lvtest {

namespace {
constexpr int kRepeatMs = 250;
constexpr int kStepMs = 10;

// True once the child is reaped (or is no child of ours).
bool reaped(pid_t pid) {
  int status = 0;
  const pid_t r = waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno != EINTR);
}
}  // namespace

void endChild(pid_t pid, int graceMs) {
  if (pid <= 0) return;
  // On the monotonic clock: on a busy machine each short sleep lasts far longer than asked.
  const gint64 start = g_get_monotonic_time();
  const gint64 killAt = start + gint64(graceMs) * 1000;
  gint64 nextSignal = start;
  for (gint64 now = start; now < killAt; now = g_get_monotonic_time()) {
    if (now >= nextSignal) {
      kill(pid, SIGTERM);
      nextSignal = now + kRepeatMs * 1000;
    }
    if (reaped(pid)) return;
    g_usleep(kStepMs * 1000);
  }
  kill(pid, SIGKILL);
  while (!reaped(pid)) g_usleep(kStepMs * 1000);
}

}  // namespace lvtest
