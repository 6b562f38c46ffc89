#include "support/player_process.hpp"

#include "support/temp_home.hpp"

namespace lvtest {

PlayerProcess::PlayerProcess(const std::string& home, const std::string& logFile) {
  GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(l, "HOME", home.c_str(), TRUE);
  g_subprocess_launcher_setenv(l, "LUMENVIA_KIOSK", "1", TRUE);
  g_subprocess_launcher_set_stdout_file_path(l, logFile.c_str());
  g_subprocess_launcher_set_stderr_file_path(l, (logFile + ".err").c_str());
  std::string exe = binaryDir() + "/lumenvia-player";
  const char* argv[] = {exe.c_str(), nullptr};
  proc_ = g_subprocess_launcher_spawnv(l, argv, nullptr);
  g_object_unref(l);
}

PlayerProcess::~PlayerProcess() {
  if (!proc_) return;
  g_subprocess_force_exit(proc_);
  g_subprocess_wait(proc_, nullptr, nullptr);
  g_object_unref(proc_);
}

bool PlayerProcess::running() {
  if (!proc_) return false;
  // A child that ended is reaped by GLib's child watch on the main context.
  g_main_context_iteration(nullptr, FALSE);
  return g_subprocess_get_identifier(proc_) != nullptr;
}

}  // namespace lvtest
