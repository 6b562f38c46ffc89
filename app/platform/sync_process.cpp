#include "platform/sync_process.hpp"

#include <glib.h>
#include <sys/wait.h>

#include "core/text.hpp"

namespace lv {

ProcessResult runProgramSync(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv) {
  ProcessResult result;
  if (argv.empty()) {
    result.error = "no program";
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& [k, v] : extraEnv) env = g_environ_setenv(env, k.c_str(), v.c_str(), TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_sync(nullptr, args.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
  g_strfreev(env);
  if (!ok) {
    result.error = error ? error->message : "could not start the program";
    if (error) g_error_free(error);
    return result;
  }
  result.started = true;
  result.stdoutText = trim(out ? out : "");
  result.stderrText = trim(err ? err : "");
  g_free(out);
  g_free(err);
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else
    result.error = "the program did not exit normally";
  return result;
}

}  // namespace lv
