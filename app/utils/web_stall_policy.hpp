// When a web page's frame counter stops, what to do: reload it; when it freezes again soon
// after that reload, restart the player; when that did not help either, reboot the device;
// each step no more often than its spacing allows.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace lv {

enum class WebStallAction { none, reload, restartPlayer, reboot };

const char* webStallActionName(WebStallAction action);

class WebStallPolicy {
 public:
  using Seconds = std::chrono::seconds;
  WebStallPolicy(Seconds stallTime = Seconds(45), Seconds reloadWindow = Seconds(600),
                 Seconds restartSpacing = Seconds(1800), Seconds rebootSpacing = Seconds(21600))
      : stallTime_(stallTime), reloadWindow_(reloadWindow), restartSpacing_(restartSpacing), rebootSpacing_(rebootSpacing) {}

  std::optional<std::string> lastSignature;
  std::optional<WallTime> since;
  std::optional<WallTime> lastReload;
  bool reloaded = false;

  // Starts watching afresh (a new page, or the browser became ready); a pending reload stays.
  void reset(WallTime now) {
    lastSignature.reset();
    since = now;
  }
  // One look at the page: its frame signature (none when the page did not answer), the times
  // of the last reboot and restart for a frozen page, and whether the page is visible.
  WebStallAction sample(const std::optional<std::string>& signature, std::optional<WallTime> rebootAt,
                        std::optional<WallTime> restartAt, WallTime now, bool visible);

 private:
  Seconds stallTime_;
  Seconds reloadWindow_;
  Seconds restartSpacing_;
  Seconds rebootSpacing_;
};

}  // namespace lv
