// Process entry of the player: serves the browser engine's sub-processes, otherwise runs the
// player application in its window.
#include <malloc.h>

#include <cstring>

#include "platform/web_view.hpp"
#include "shell/my_application.h"
#include "utils/startup_stages.hpp"

namespace {
constexpr int kOwnMappingBytes = 1 << 20;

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
  // Nothing in the player draws through OpenGL in this process (its screens and the video sink
  // paint with cairo), yet GDK's X11 backend sets GLX up as it opens the display, to pick visuals:
  // that loads the system's GL driver (with the software rasteriser, LLVM too), some 50 MiB
  // resident and a good part of the start-up. A GDK_GL the environment sets is left as it is.
  g_setenv("GDK_GL", "disable", FALSE);
  // Decoded pictures and download buffers of several MiB come and go all day. With the C
  // library's sliding threshold, the first one freed raises it and the later ones settle in the
  // heap, which keeps their pages after they are freed; a fixed threshold maps each such block on
  // its own and gives it back when it is freed.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  // A large campaign is hundreds of thousands of small blocks, and a replaced one is freed on a
  // worker. The C library's fast bins keep each small block freed and merge them all later, in
  // one pass that holds the arena's lock for a large part of a second; the main loop's own
  // allocations in that arena wait for it. Without fast bins a freed block is merged at once and
  // the lock is held only briefly.
  mallopt(M_MXFAST, 0);

  MyApplication* application = my_application_new();
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
