// The player program itself: browser-engine sub-process arguments end it at once without a
// window; every other command line opens the player window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/x_window_watch.hpp"

namespace {

struct PlayerRun {
  std::optional<int> exitStatus;  // none: still running when the test stopped it
  bool playerWindowShown = false;
  size_t windowsCreated = 0;
  std::vector<std::string> glDrivers;  // GL driver files mapped once the window showed
  std::string debugLog;                // the player's debug log when the test stopped it
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The OpenGL driver libraries (the GLX vendor library, a DRI driver) the process has mapped.
std::vector<std::string> glDriversOf(GPid pid) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::string file = line.substr(line.find_last_of(' ') + 1);
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const bool driver = name.rfind("libGLX_", 0) == 0 || name.find("_dri.so") != std::string::npos;
    if (driver && std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

struct ChildState {
  bool exited = false;
  int status = 0;
};

void onChildExit(GPid pid, gint status, gpointer data) {
  auto* state = static_cast<ChildState*>(data);
  state->exited = true;
  state->status = status;
  g_spawn_close_pid(pid);
}

// Runs the player with the given argv[0] and arguments for up to limitMs, or until its window
// shows when stopAtWindow (and its debug log holds logLine, when given).
PlayerRun runPlayer(const std::string& argv0, const std::vector<std::string>& args, int limitMs, bool stopAtWindow,
                    const std::string& logLine = {}) {
  lvtest::TempHome home;
  const std::string debugLogFile = home.path(".local/share/lumenvia-player/lumenvia_debug.log");
  gtk_init(nullptr, nullptr);
  lvtest::XWindowWatch watch;
  std::string program = lvtest::binaryDir() + "/lumenvia-player";
  std::vector<gchar*> argv{const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argv0.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  envp = g_environ_setenv(envp, "HOME", home.dir().c_str(), TRUE);
  envp = g_environ_setenv(envp, "LUMENVIA_API_BASE", "https://127.0.0.1:9/v1/", TRUE);
  envp = g_environ_setenv(envp, "LUMENVIA_MQTT_URL", "wss://127.0.0.1:9/mqtt", TRUE);
  GPid pid = 0;
  GError* error = nullptr;
  bool spawned = g_spawn_async(nullptr, argv.data(), envp,
                               GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_FILE_AND_ARGV_ZERO), nullptr, nullptr,
                               &pid, &error);
  g_strfreev(envp);
  EXPECT_TRUE(spawned) << (error ? error->message : "");
  PlayerRun run;
  if (!spawned) return run;
  ChildState child;
  g_child_watch_add(pid, onChildExit, &child);
  auto playerWindowShown = [&] {
    for (const auto& w : watch.mapped())
      if (lvtest::XWindowWatch::pid(w.xid) == pid && lvtest::XWindowWatch::title(w.xid) == "Lumenvia Player") return true;
    return false;
  };
  auto logged = [&] { return logLine.empty() || fileText(debugLogFile).find(logLine) != std::string::npos; };
  lvtest::runLoopUntil(
      [&] { return child.exited || (stopAtWindow && (run.playerWindowShown = playerWindowShown()) && logged()); },
      limitMs);
  if (run.playerWindowShown) run.glDrivers = glDriversOf(pid);
  if (!child.exited) {
    kill(pid, SIGTERM);
    lvtest::runLoopUntil([&] { return child.exited; }, lvtest::kEventBoundMs);
  } else {
    run.exitStatus = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
    lvtest::pumpLoop(200);  // events of windows the player might have made
  }
  run.windowsCreated = watch.createdCount();
  run.debugLog = fileText(debugLogFile);
  return run;
}

}  // namespace

TEST(ShellProcess, BrowserEngineSubProcessArgumentsEndItWithoutAWindow) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--type=renderer"},
      {"--type="},
      {"--kiosk", "--type=gpu-process"},
      {"a", "b", "--type=utility", "c"},
  };
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args.back());
    PlayerRun run = runPlayer("lumenvia-player", args, 10000, false);
    ASSERT_TRUE(run.exitStatus.has_value()) << "the program kept running";
    EXPECT_EQ(*run.exitStatus, 0);
    EXPECT_EQ(run.windowsCreated, 0u);
  }
}

TEST(ShellProcess, OtherCommandLinesOpenThePlayerWindow) {
  struct Case {
    std::string argv0;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"lumenvia-player", {}},
      {"--type=renderer", {}},  // the program name does not count
      {"lumenvia-player", {"--typo=renderer", "-type=x", "--Type=gpu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    PlayerRun run = runPlayer(c.argv0, c.args, 20000, true);
    EXPECT_TRUE(run.playerWindowShown);
    EXPECT_FALSE(run.exitStatus.has_value()) << "exited with " << run.exitStatus.value_or(-1);
  }
}

// The player paints without OpenGL, so the display it opens sets up no GL driver in its process.
TEST(ShellProcess, ThePlayerWindowLoadsNoOpenGlDriver) {
  PlayerRun run = runPlayer("lumenvia-player", {}, 20000, true);
  ASSERT_TRUE(run.playerWindowShown);
  EXPECT_EQ(run.glDrivers, std::vector<std::string>{});
}

// The model exists before the first frame, but its start-up (system services, programs, the
// stored session, the connection) waits until the first screen is painted in the window, and
// then runs unasked: its first state change follows.
TEST(ShellProcess, ThePlayerModelStartsOnceTheFirstScreenIsPainted) {
  const std::string connecting = "[MqttProvider] state -> MqttState.connectionScreen";
  PlayerRun run = runPlayer("lumenvia-player", {}, lvtest::kEventBoundMs, true, connecting);
  ASSERT_TRUE(run.playerWindowShown);
  const std::string& log = run.debugLog;
  const size_t built = log.find("[Startup] root screen built:");
  const size_t painted = log.find("[Startup] first window paint:");
  const size_t started = log.find("[Startup] player model started:");
  const size_t changed = log.find(connecting);
  ASSERT_NE(built, std::string::npos) << log;
  ASSERT_NE(painted, std::string::npos) << log;
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(changed, std::string::npos) << log;
  EXPECT_LT(log.find("[MqttProvider] state -> MqttState.initial (was null)"), built) << log;
  EXPECT_LT(painted, started) << log;
  EXPECT_LT(started, changed) << log;
}
