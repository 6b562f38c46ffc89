// Bridge to the remote-view adapter process. Until the adapter is installed the bridge
// only keeps its player code and drops remote commands.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

class LinuxRemoteView {
 public:
  // Starts (at most once per 30 s) or re-announces the adapter for the player code.
  Future<void> start(const std::string& playerCode);
  void close();
  // Remote commands for "<code>/remote/v2/command"; forwarded only while enabled.
  void receive(const std::string& topic, const std::string& text, bool retained);

  std::function<bool()> enabled = [] { return false; };
  const std::string& playerCode() const { return playerCode_; }
  int forwardedCount() const { return forwarded_; }

 private:
  std::string playerCode_;
  std::optional<int64_t> lastStartMicros_;
  int forwarded_ = 0;
};

}  // namespace lv
