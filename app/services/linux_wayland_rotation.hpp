// Screen rotation on a Wayland kiosk through the compositor's output tool `wlr-randr`; the
// rotation is remembered in the preference "linux_wayland_rotation" and restored at start.
#pragma once

#include <string>

#include "core/task.hpp"

namespace lv {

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
};

}  // namespace lv
