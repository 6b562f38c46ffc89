// Resource samples of the device for the CMS's "resource_usage" message: memory, root file
// system, uptimes, CPU load and network traffic (differences to the previous sample) and the
// CPU temperature. Samples are taken only when the management loop asks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "services/linux_configuration.hpp"

namespace lv {

class LinuxTelemetry {
 public:
  LinuxTelemetry();

  std::string procFolder = "/proc";
  std::string thermalFolder = "/sys/class/thermal";
  LinuxConfiguration::CommandRunner commandRunner;  // runs "df"

  // Fails when a kernel file is missing or malformed, "df" fails or the uptime is unreadable;
  // counters stored before the failing step stay stored.
  Task<ordered_json> sample();

  // Expires with the sampler: a sample still waiting for "df" when its owner (the player model)
  // goes ends there instead of reading the counters of a sampler that is gone (core/task.hpp).
  std::weak_ptr<const void> coroutineLifetime() const { return lifeToken_; }

 private:
  std::shared_ptr<bool> lifeToken_ = std::make_shared<bool>(true);
  std::optional<std::array<long long, 2>> previousCpu_;      // total, idle
  std::optional<std::array<long long, 2>> previousNetwork_;  // received, sent bytes
  int64_t startedMicros_;
};

}  // namespace lv
