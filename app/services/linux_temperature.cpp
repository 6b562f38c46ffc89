#include "services/linux_temperature.hpp"

#include <glib.h>

#include <array>
#include <cmath>
#include <map>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace lv {

namespace {
constexpr std::array<const char*, 4> kCpuZoneTypes = {"x86_pkg_temp", "cpu-thermal", "cpu_thermal", "TCPU"};
constexpr double kLowestMillidegrees = -40000;
constexpr double kHighestMillidegrees = 150000;

bool isCpuZoneType(const std::string& type) {
  for (const char* t : kCpuZoneTypes)
    if (type == t) return true;
  return false;
}
}  // namespace

Task<std::optional<double>> linuxCpuTemperature(std::string thermalFolder) {
  if (!dirExists(thermalFolder)) co_return std::nullopt;
  GDir* dir = g_dir_open(thermalFolder.c_str(), 0, nullptr);
  if (!dir) co_return std::nullopt;
  std::map<std::string, double> byType;
  while (const char* name = g_dir_read_name(dir)) {
    if (!startsWith(name, "thermal_zone")) continue;
    const std::string zone = joinPath(thermalFolder, name);
    auto type = readFileText(joinPath(zone, "type"));
    if (!type) continue;
    const std::string zoneType = trim(*type);
    if (!isCpuZoneType(zoneType)) continue;
    auto temp = readFileText(joinPath(zone, "temp"));
    if (!temp) continue;
    auto value = parseStrictDouble(trim(*temp));
    if (!value || !std::isfinite(*value) || *value < kLowestMillidegrees || *value > kHighestMillidegrees) continue;
    byType[zoneType] = *value / 1000;
  }
  g_dir_close(dir);
  for (const char* t : kCpuZoneTypes)
    if (auto it = byType.find(t); it != byType.end()) co_return it->second;
  co_return std::nullopt;
}

}  // namespace lv
