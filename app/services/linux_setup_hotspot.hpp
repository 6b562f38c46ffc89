// The offline setup hotspot; `hotspot` is set while it runs. Until the hotspot itself is
// installed, tick() only remembers what the management loop told it last.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

class LinuxSetupHotspot : public Notifier {
 public:
  static LinuxSetupHotspot& instance() {
    static LinuxSetupHotspot h;
    return h;
  }
  // Called by the management loop every 30 s with the player code, whether MQTT is connected
  // and whether the player is paired.
  Future<void> tick(const std::string& playerCode, bool connected, bool paired) {
    ++ticks;
    lastTick = json{{"player_code", playerCode}, {"connected", connected}, {"paired", paired}};
    return readyFuture();
  }

  std::optional<json> hotspot;
  std::function<Future<void>(const std::string& message, const std::string& level)> onLog;
  int ticks = 0;
  std::optional<json> lastTick;
};

}  // namespace lv
