#include "services/linux_telemetry.hpp"

#include <map>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace lv {

Future<ordered_json> LinuxTelemetry::sample() {
  ++samples_;
  std::map<std::string, long long> kilobytes;
  auto text = readFileText(joinPath(Paths::get().procDir, "meminfo"));
  for (const std::string& line : splitText(text.value_or(""), '\n')) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto words = splitWhitespace(line.substr(colon + 1));
    if (words.empty()) continue;
    if (auto value = parseStrictInt(words[0])) kilobytes[line.substr(0, colon)] = *value;
  }
  long long available = kilobytes.count("MemAvailable") ? kilobytes["MemAvailable"] : kilobytes["MemFree"];
  long long total = kilobytes["MemTotal"];
  ordered_json memory = ordered_json::object();
  memory["free"] = static_cast<double>(available) / 1024.0;
  memory["used"] = static_cast<double>(total - available) / 1024.0;
  ordered_json out = ordered_json::object();
  out["memory"] = memory;
  return readyFuture(out);
}

}  // namespace lv
