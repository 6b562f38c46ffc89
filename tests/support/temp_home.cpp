#include "support/temp_home.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"

namespace lvtest {

namespace {
void removeTree(const std::string& dir) {
  if (dir.empty() || dir == "/") return;
  std::string cmd = "rm -rf '" + dir + "'";
  int rc = std::system(cmd.c_str());
  (void)rc;
}
std::string makeTempDir(const char* pattern) {
  GError* e = nullptr;
  gchar* d = g_dir_make_tmp(pattern, &e);
  if (!d) throw std::runtime_error(e ? e->message : "mkdtemp failed");
  std::string out = d;
  g_free(d);
  return out;
}
}  // namespace

TempHome::TempHome() {
  dir_ = makeTempDir("lumenvia-home-XXXXXX");
  const char* h = std::getenv("HOME");
  oldHome_ = h ? h : "";
  setenv("HOME", dir_.c_str(), 1);
  lv::Paths p = lv::Paths::fromEnvironment();
  p.packageLibDir = dir_ + "/usr-lib-lumenvia-player";
  p.packageStateDir = dir_ + "/var-lib-lumenvia-player";
  p.tempDir = dir_ + "/tmp";
  lv::makeDirs(p.tempDir);
  lv::Paths::set(p);
  lv::Preferences::resetForTests();
  lv::resetDebugLogForTests();
}

TempHome::~TempHome() {
  lv::Preferences::resetForTests();
  setenv("HOME", oldHome_.c_str(), 1);
  lv::Paths::reset();
  removeTree(dir_);
}

VirtualTime::VirtualTime() { lv::Clock::setInstance(&clock_); }
VirtualTime::~VirtualTime() { lv::Clock::setInstance(nullptr); }

FakePrograms::FakePrograms() {
  dir_ = makeTempDir("lumenvia-fakes-XXXXXX");
  const char* p = std::getenv("PATH");
  oldPath_ = p ? p : "";
  std::string path = dir_ + ":" + oldPath_;
  setenv("PATH", path.c_str(), 1);
}
FakePrograms::~FakePrograms() {
  setenv("PATH", oldPath_.c_str(), 1);
  removeTree(dir_);
}
void FakePrograms::add(const std::string& name, const std::string& body) {
  std::string file = dir_ + "/" + name;
  std::ofstream f(file);
  f << "#!/bin/bash\n"
    << "{ first=1; for a in \"$@\"; do if [ $first -eq 0 ]; then printf '\\x1f'; fi; printf '%s' \"$a\"; first=0; done; printf '\\n'; } >> '"
    << dir_ << "/" << name << ".calls'\n"
    << body << "\n";
  f.close();
  g_chmod(file.c_str(), 0755);
}
std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> out;
  std::ifstream f(dir_ + "/" + name + ".calls");
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> args;
    std::string cur;
    for (char c : line) {
      if (c == '\x1f') {
        args.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!line.empty()) args.push_back(cur);
    out.push_back(args);
  }
  return out;
}

bool runLoopUntil(const std::function<bool()>& done, int limitMs) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(limitMs) * 1000;
  GMainContext* ctx = g_main_context_default();
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
  }
  return true;
}

void pumpLoop(int ms) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(g_main_context_default(), FALSE)) g_usleep(1000);
  }
}

std::string sourceDir() { return LUMENVIA_SOURCE_DIR; }
std::string binaryDir() { return LUMENVIA_BINARY_DIR; }

bool settleFollowing(VirtualTime& time, const std::function<bool()>& done, int realMs) {
  GMainContext* ctx = g_main_context_default();
  gint64 start = g_get_monotonic_time();
  gint64 followed = start;
  while (!done()) {
    gint64 now = g_get_monotonic_time();
    if (now - start > gint64(realMs) * 1000) return false;
    if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
    now = g_get_monotonic_time();
    if (now - followed >= 5000) {
      time.advance(lv::Millis((now - followed) / 1000));
      followed = now;
    }
  }
  return true;
}

int unusedLoopbackPort() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, TRUE, nullptr);
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

}  // namespace lvtest
