// The two loopback servers of the trigger engine (kept out of the engine's header so that its
// users need not see the HTTP server).
#pragma once

#include <chrono>
#include <memory>

#include "platform/loopback_server.hpp"
#include "services/linux_interactivity.hpp"

namespace lv {

struct LinuxInteractivity::Servers {
  std::unique_ptr<LoopbackServer> api;     // 127.0.0.1:1999, bearer token
  std::unique_ptr<LoopbackServer> compat;  // 127.0.0.1:5544, names matched by pattern
  // A port that could not be bound (another program, or a second player, holds it) is tried
  // again this often until it serves; the failure is said once per port.
  static constexpr std::chrono::seconds kBindRetry{30};
  TimerPtr bindRetry;
  bool binding = false;
  bool apiUnavailableSaid = false;
  bool compatUnavailableSaid = false;

  // The largest body either server reads (to drop it); a larger or chunked one is refused
  // with 413 before it is read.
  static constexpr long long kSmallBody = 16 * 1024;
};

}  // namespace lv
