#include "support/temp_home.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cms_sim/exit_cleanup.hpp"
#include "core/paths.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"

namespace lvtest {

TempHome::TempHome() {
  dir_ = lvsim::makeTempDirRemovedAfterExit("lumenvia-home-");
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
  lvsim::removeTempDir(dir_);
}

VirtualTime::VirtualTime() { lv::Clock::setInstance(&clock_); }
VirtualTime::~VirtualTime() { lv::Clock::setInstance(nullptr); }

FakePrograms::FakePrograms() {
  dir_ = lvsim::makeTempDirRemovedAfterExit("lumenvia-fakes-");
  const char* p = std::getenv("PATH");
  oldPath_ = p ? p : "";
  std::string path = dir_ + ":" + oldPath_;
  setenv("PATH", path.c_str(), 1);
}
FakePrograms::~FakePrograms() {
  setenv("PATH", oldPath_.c_str(), 1);
  lvsim::removeTempDir(dir_);
}
void FakePrograms::add(const std::string& name, const std::string& body) {
  // Written beside and renamed into place, executable from the start: a program started
  // meanwhile runs the old script or the new one, never a half-written file or one still open
  // for writing (that fails with "Text file busy").
  std::ostringstream script;
  script << "#!/bin/bash\n"
         << "{ first=1; for a in \"$@\"; do if [ $first -eq 0 ]; then printf '\\x1f'; fi; printf '%s' \"$a\"; first=0; done; printf '\\n'; } >> '"
         << dir_ << "/" << name << ".calls'\n"
         << body << "\n";
  std::string text = script.str();
  std::string file = dir_ + "/" + name;
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0755, &error)) {
    std::string why = error ? error->message : "cannot write";
    g_clear_error(&error);
    throw std::runtime_error("fake " + name + ": " + why);
  }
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

bool advanceWhenQuiet(VirtualTime& time, const std::function<bool()>& done, lv::Millis step, int realMs) {
  GMainContext* ctx = g_main_context_default();
  gint64 end = g_get_monotonic_time() + gint64(realMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (g_main_context_iteration(ctx, FALSE)) continue;
    if (lv::HttpClient::exchangesInFlight() > 0) {
      g_usleep(1000);  // the network's time is real time
      continue;
    }
    g_usleep(200);  // a completion posted from another thread gets its turn first
    if (g_main_context_pending(ctx)) continue;
    time.advance(step);
  }
  return true;
}

namespace {

// The first port the system hands out on its own (for bind to port 0 and for every outgoing
// connection); 32768 when the range cannot be read.
int firstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (range >> low && low > 1024) return low;
  return 32768;
}

bool loopbackPortFree(int port) {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  if (!socket) return false;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  const bool bound = g_socket_bind(socket, address, FALSE, nullptr);
  g_object_unref(address);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return bound;
}

}  // namespace

int unusedLoopbackPort() {
  // Below the system's own range: a port the system gave out for port 0 is free again once
  // closed, and any process's next outgoing connection may take it before the test binds it or
  // while the test counts on nothing listening there. Outside the range, only a program that
  // names the port itself can take it.
  const int high = firstEphemeralPort() - 1;
  const int low = std::max(1025, high - 12000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = static_cast<int>(g_random_int_range(low, high + 1));
    if (loopbackPortFree(port)) return port;
  }
  throw std::runtime_error("no free loopback port below " + std::to_string(high + 1));
}

}  // namespace lvtest
