// Screen rotation on a Wayland kiosk through the compositor's output tool `wlr-randr`; the
// rotation is remembered in the preference "linux_wayland_rotation" and restored at start.
#pragma once

#include <optional>
#include <string>

#include "core/task.hpp"

namespace lv {

// "landscape"/"normal" -> "0"; "0", "90", "180", "270" stay; anything else none.
std::optional<std::string> normaliseRotation(const std::string& text);
// The wlr-randr transform of a normalised rotation (it turns the other way: 90 is "270").
std::optional<std::string> waylandTransform(const std::string& rotation);
// The first output of a wlr-randr listing that shows "Enabled: yes", else the first output.
std::optional<std::string> firstWaylandOutput(const std::string& listing);

class WaylandRotation {
 public:
  static WaylandRotation& instance();

  // True when `wlr-randr --help` exits with status 0; never fails.
  Task<bool> available();
  // Rotates the first output ("0", "90", "180", "270"; "normal"/"landscape" for 0) and returns
  // "Screen rotated to <rotation> on <output>". Raises FormatError or StateError.
  Task<std::string> apply(std::string rotation, bool remember = true);
  // Re-applies the remembered rotation (or LUMENVIA_ROTATE) without remembering it again.
  Task<void> restore();
  // The output to turn; raises StateError when wlr-randr fails or lists none.
  Task<std::string> _output();
};

}  // namespace lv
