#include "core/paths.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace lv {

namespace {
std::unique_ptr<Paths>& slot() {
  static std::unique_ptr<Paths> p;
  return p;
}
}  // namespace

Paths Paths::fromEnvironment() {
  Paths p;
  const char* h = g_getenv("HOME");
  p.home = h && *h ? h : g_get_home_dir();
  p.stateDir = p.home + "/.local/share/lumenvia-player";
  p.appSupportDir = p.stateDir;
  p.configDir = p.home + "/.config";
  p.packageLibDir = "/usr/lib/lumenvia-player";
  p.packageStateDir = "/var/lib/lumenvia-player";
  p.procDir = "/proc";
  p.sysDir = "/sys";
  p.zoneInfoDir = "/usr/share/zoneinfo";
  p.machineIdFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    p.executableDir = parentDir(buf);
  } else {
    p.executableDir = ".";
  }
  p.tempDir = g_get_tmp_dir();
  return p;
}

const Paths& Paths::get() {
  auto& s = slot();
  if (!s) s = std::make_unique<Paths>(fromEnvironment());
  return *s;
}
void Paths::set(const Paths& p) { slot() = std::make_unique<Paths>(p); }
void Paths::reset() { slot() = std::make_unique<Paths>(fromEnvironment()); }

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool dirExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool makeDirs(const std::string& path) { return g_mkdir_with_parents(path.c_str(), 0700) == 0; }
std::string parentDir(const std::string& path) {
  auto p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}
std::string baseName(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}
std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}
std::optional<std::string> readFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return ss.str();
}
int openFreshFile(const std::string& path) {
  ::unlink(path.c_str());  // what cannot be removed (a folder) makes the open fail with its reason
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
bool writeFileAtomic(const std::string& path, const std::string& content, bool sync) {
  makeDirs(parentDir(path));
  std::string tmp = path + ".tmp";
  int fd = openFreshFile(tmp);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < content.size()) {
    ssize_t w = ::write(fd, content.data() + off, content.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(w);
  }
  if (sync) ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::string> findPackageFile(const std::string& relative) {
  for (const std::string& folder : {Paths::get().executableDir, Paths::get().packageLibDir}) {
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = joinPath(folder, relative);
    if (fileExists(candidate)) return candidate;
  }
  return std::nullopt;
}

bool makePrivateDir(const std::string& path) {
  if (!dirExists(path) && !makeDirs(path)) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0) ::chmod(path.c_str(), 0700);
  return true;
}
long long fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

}  // namespace lv
