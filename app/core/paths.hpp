// Every fixed path the player uses, in one place, so tests can point them at a temporary tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lv {

struct Paths {
  std::string home;             // $HOME
  std::string stateDir;         // $HOME/.local/share/lumenvia-player
  std::string appSupportDir;    // debug log and preferences
  std::string configDir;        // $HOME/.config
  std::string packageLibDir;    // /usr/lib/lumenvia-player
  std::string packageStateDir;  // /var/lib/lumenvia-player
  std::string procDir;          // /proc
  std::string sysDir;           // /sys
  std::string zoneInfoDir;      // /usr/share/zoneinfo
  std::vector<std::string> machineIdFiles;  // /etc/machine-id, /var/lib/dbus/machine-id
  std::string executableDir;    // folder of the running program
  std::string tempDir;

  // Built from the environment ($HOME, $TMPDIR) and /proc/self/exe.
  static Paths fromEnvironment();
  static const Paths& get();
  // Tests: replace the process-wide paths.
  static void set(const Paths& p);
  // Re-reads the environment (after a test changed $HOME).
  static void reset();
};

// Small file helpers (synchronous; for small state files).
bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
bool makeDirs(const std::string& path);
std::string parentDir(const std::string& path);
std::string baseName(const std::string& path);  // the last path segment
std::string joinPath(const std::string& a, const std::string& b);
std::optional<std::string> readFileText(const std::string& path);
// Opens a new file at path to write, for the user alone (0600); -1 with errno on failure.
// Whatever the path held (the leftover of an interrupted write, or a link planted in its place)
// is removed first, and the open neither follows a link nor reuses an entry that appears meanwhile,
// so the bytes written land in this file and nowhere else.
int openFreshFile(const std::string& path);
// Writes "<path>.tmp" then renames it over path; false on failure.
bool writeFileAtomic(const std::string& path, const std::string& content, bool sync = true);
bool removeFile(const std::string& path);
// A program file of the installed package ("kiosk/remote_view_agent.py"): beside the running
// program (its real folder, read through /proc/self/exe), else in the package's library folder.
// Never relative to the working folder, where anyone could plant a file.
std::optional<std::string> findPackageFile(const std::string& relative);
// Creates the folder (with its parents) for the user alone, and tightens an existing one of the
// user's own to 0700. False when it neither exists nor can be made.
bool makePrivateDir(const std::string& path);
long long fileSize(const std::string& path);  // -1 when missing

}  // namespace lv
