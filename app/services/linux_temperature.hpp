// The CPU temperature from the kernel's thermal zones.
#pragma once

#include <optional>
#include <string>

#include "core/task.hpp"

namespace lv {

// Degrees Celsius of the first CPU zone type found, in the order "x86_pkg_temp", "cpu-thermal",
// "cpu_thermal", "TCPU"; none when the folder is missing or no such zone has a plausible reading.
Task<std::optional<double>> linuxCpuTemperature(std::string thermalFolder);

}  // namespace lv
