// Process entry of the player: serves the browser engine's sub-processes, otherwise runs the
// player application in its window.
#include <cstring>

#include "platform/web_view.hpp"
#include "shell/my_application.h"
#include "utils/startup_stages.hpp"

namespace {
bool isSubProcessArgument(const char* argument) { return std::strncmp(argument, "--type=", 7) == 0; }
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && isSubProcessArgument(argv[1])) {
    lv::initCEFProcesses(argc, argv);
    return 0;
  }
  bool sub_process = false;
  for (int i = 2; i < argc; ++i) {
    if (isSubProcessArgument(argv[i])) {
      sub_process = true;
      break;
    }
  }
  lv::initCEFProcesses(argc, argv);
  if (sub_process) return 0;
  lv::markStartupStage("shell entry");

  MyApplication* application = my_application_new();
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
