// Start-up benchmark: time from process start to the window of the first frame, and resident
// memory 10 s after start. Run under an X server (bench/startup_first_frame.sh starts Xvfb).
//
//   bench_startup_first_frame [PLAYER] [--runs N]
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/x_window_watch.hpp"

namespace {

constexpr double kTargetMs = 500;

struct Child {
  GPid pid = 0;
  bool exited = false;
};

void onExit(GPid pid, gint, gpointer data) {
  static_cast<Child*>(data)->exited = true;
  g_spawn_close_pid(pid);
}

// Resident kilobytes of a process from /proc/PID/status (0 when gone).
long residentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The process and all its descendants.
std::vector<int> processTree(int root) {
  std::map<int, std::vector<int>> children;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const gchar* name = g_dir_read_name(dir)) {
    int pid = std::atoi(name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(name) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z') children[ppid].push_back(pid);
  }
  g_dir_close(dir);
  std::vector<int> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (int c : children[out[i]]) out.push_back(c);
  return out;
}

// Starts the player; returns milliseconds until its window was shown (-1: never), and keeps it
// running for holdMs after its start before stopping it.
double runOnce(const std::string& player, int holdMs, long* playerKb, long* treeKb) {
  lvtest::TempHome home;
  lvtest::XWindowWatch watch;
  gchar* argv[] = {const_cast<gchar*>(player.c_str()), nullptr};
  gchar** envp = g_get_environ();
  envp = g_environ_setenv(envp, "HOME", home.dir().c_str(), TRUE);
  envp = g_environ_setenv(envp, "LUMENVIA_API_BASE", "https://127.0.0.1:9/v1/", TRUE);
  envp = g_environ_setenv(envp, "LUMENVIA_MQTT_URL", "wss://127.0.0.1:9/mqtt", TRUE);
  Child child;
  GError* error = nullptr;
  gint64 started = g_get_monotonic_time();
  if (!g_spawn_async(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child.pid, &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", player.c_str(), error ? error->message : "");
    g_strfreev(envp);
    return -1;
  }
  g_strfreev(envp);
  g_child_watch_add(child.pid, onExit, &child);
  gint64 shownAt = 0;
  lvtest::runLoopUntil(
      [&] {
        for (const auto& w : watch.mapped())
          if (lvtest::XWindowWatch::pid(w.xid) == child.pid && lvtest::XWindowWatch::title(w.xid) == "Lumenvia Player") {
            shownAt = w.monotonicMicros;
            return true;
          }
        return child.exited;
      },
      30000);
  if (holdMs > 0) {
    lvtest::runLoopUntil([&] { return child.exited || g_get_monotonic_time() - started >= holdMs * 1000LL; }, holdMs + 1000);
    if (playerKb) *playerKb = residentKb(child.pid);
    if (treeKb) {
      *treeKb = 0;
      for (int pid : processTree(child.pid)) *treeKb += residentKb(pid);
    }
  }
  if (!child.exited) kill(child.pid, SIGTERM);
  lvtest::runLoopUntil([&] { return child.exited; }, 10000);
  return shownAt ? (shownAt - started) / 1000.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string player = lvtest::binaryDir() + "/lumenvia-player";
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      player = argv[i];
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no X display (run bench/startup_first_frame.sh)\n");
    return 2;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double ms = runOnce(player, 0, nullptr, nullptr);
    if (ms < 0) {
      std::fprintf(stderr, "run %d: the window never showed\n", i + 1);
      return 1;
    }
    times.push_back(ms);
    std::printf("run %d: first frame after %.0f ms\n", i + 1, ms);
  }
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf("first frame: median %.0f ms, best %.0f ms, worst %.0f ms (target < %.0f ms: %s)\n", median,
              times.front(), times.back(), kTargetMs, median < kTargetMs ? "met" : "MISSED");

  long playerKb = 0, treeKb = 0;
  runOnce(player, 10000, &playerKb, &treeKb);
  std::printf("resident memory 10 s after start: player %.1f MiB, with its child processes %.1f MiB\n",
              playerKb / 1024.0, treeKb / 1024.0);
  return 0;
}
