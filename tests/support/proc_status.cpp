#include "support/proc_status.hpp"

#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lvtest {

long long residentKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

ResidentGrowth::ResidentGrowth() : before_(residentKiB()), peak_(before_) {
  source_ = g_timeout_add(5, [](gpointer p) -> gboolean {
    auto* self = static_cast<ResidentGrowth*>(p);
    self->peak_ = std::max(self->peak_, residentKiB());
    return G_SOURCE_CONTINUE;
  }, this);
}

ResidentGrowth::~ResidentGrowth() { g_source_remove(source_); }

namespace {
// The text of a file under /proc, empty when it cannot be read: the process may end while it is
// read, and the stream library throws on that read error.
std::string procText(int pid, const char* file) {
  gchar* contents = nullptr;
  gsize length = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "";
  std::string text(contents, length);
  g_free(contents);
  return text;
}
// State letter and parent of a process from /proc/<pid>/stat (the name may hold blanks).
bool readStat(int pid, char& state, int& ppid) {
  const std::string text = procText(pid, "stat");
  auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  rest >> state >> ppid;
  return static_cast<bool>(rest);
}
// The program name of a process as the kernel keeps it (at most 15 characters).
std::string processName(int pid) {
  const std::string text = procText(pid, "comm");
  return text.substr(0, text.find('\n'));
}
}  // namespace

char processState(int pid) {
  char state = 0;
  int ppid = 0;
  return readStat(pid, state, ppid) ? state : 0;
}

std::vector<int> childProcesses(char wanted) {
  std::vector<int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  const int self = getpid();
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    char state = 0;
    int ppid = 0;
    if (readStat(pid, state, ppid) && ppid == self && (!wanted || state == wanted)) out.push_back(pid);
  }
  closedir(d);
  return out;
}

std::vector<int> liveWebProcesses() {
  std::vector<int> out;
  for (int pid : childProcesses())
    if (processName(pid).rfind("WebKitWebProces", 0) == 0 && processState(pid) != 'Z') out.push_back(pid);
  return out;
}

}  // namespace lvtest
