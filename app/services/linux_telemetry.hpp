#pragma once

#include <string>

#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

// Resource sampler; samples when the management loop asks. Until the full sampler is
// installed a sample carries only the memory figures of "/proc/meminfo".
class LinuxTelemetry {
 public:
  Future<ordered_json> sample();
  int samples() const { return samples_; }

 private:
  int samples_ = 0;
};

}  // namespace lv
