// The offline setup hotspot; `hotspot` is set while it runs.
#pragma once

#include <optional>

#include "core/json.hpp"
#include "core/notifier.hpp"

namespace lv {

class LinuxSetupHotspot : public Notifier {
 public:
  static LinuxSetupHotspot& instance() {
    static LinuxSetupHotspot h;
    return h;
  }
  std::optional<json> hotspot;
};

}  // namespace lv
