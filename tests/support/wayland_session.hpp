// A private headless Wayland compositor (sway on its headless backend with software
// rendering) for tests of the player's Wayland paths: its own runtime folder, run as an
// unprivileged user, one output of the given size, no Xwayland.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lvtest {

class WaylandSession {
 public:
  explicit WaylandSession(int width = 1920, int height = 1080);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  bool started() const { return pid_ > 0 && !socket_.empty(); }
  // Why the compositor could not start (for a visible skip).
  const std::string& failure() const { return failure_; }

  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& socketName() const { return socket_; }  // "wayland-N"
  int width() const { return width_; }
  int height() const { return height_; }

  // The variables that make a client (GTK, grim, wlr-randr) use this compositor.
  std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
  // Points this process at the compositor until the object ends (restoring what was there).
  void exportToProcess();

  // `swaymsg -t <type>` against this compositor: its JSON text, empty on failure.
  std::string ask(const std::string& type) const;
  // A PNG screenshot of the whole output with grim; false when grim failed.
  bool screenshot(const std::string& file) const;

 private:
  int pid_ = 0;
  int width_, height_;
  std::string dir_, runtimeDir_, socket_, ipcSocket_, failure_;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
  bool exported_ = false;
};

}  // namespace lvtest
