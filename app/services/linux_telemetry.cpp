#include "services/linux_telemetry.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/linux_temperature.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

std::string readKernelFile(const std::string& path) {
  auto text = readFileText(path);
  if (!text) throw std::runtime_error("cannot read " + path);
  return *text;
}

long long integerToken(const std::string& token, const std::string& where) {
  auto value = parseStrictInt(token);
  if (!value) throw std::runtime_error("not an integer in " + where + ": \"" + token + "\"");
  return *value;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// name -> kB of every "Name:   123 kB" line.
std::map<std::string, long long> memoryFigures(const std::string& meminfo) {
  static const TextPattern line("^(\\w+):\\s+(\\d+)");
  std::map<std::string, long long> figures;
  for (const auto& l : lines(meminfo))
    if (auto m = line.find(l)) figures[std::string(m->group(1))] = integerToken(std::string(m->group(2)), "meminfo");
  return figures;
}

}  // namespace

LinuxTelemetry::LinuxTelemetry()
    : commandRunner(&LinuxConfiguration::runCommand), startedMicros_(Clock::instance().monotonicMicros()) {}

Task<ordered_json> LinuxTelemetry::sample() {
  // Memory figures.
  auto memory = memoryFigures(readKernelFile(joinPath(procFolder, "meminfo")));

  // CPU: the first line of stat; total of the first eight counters, idle + iowait.
  std::optional<double> usedPercent;
  {
    const std::string stat = joinPath(procFolder, "stat");
    auto statLines = lines(readKernelFile(stat));
    if (statLines.empty()) throw std::runtime_error(stat + " is empty");
    auto tokens = splitWhitespace(statLines.front());
    if (!tokens.empty()) tokens.erase(tokens.begin());
    std::vector<long long> counters;
    for (const auto& t : tokens) counters.push_back(integerToken(t, stat));
    if (counters.size() < 5) throw std::runtime_error(stat + " has too few CPU counters");
    long long total = 0;
    for (size_t i = 0; i < std::min<size_t>(8, counters.size()); ++i) total += counters[i];
    long long idle = counters[3] + counters[4];
    if (previousCpu_ && (*previousCpu_)[0] < total) {
      double busy = 1.0 - double(idle - (*previousCpu_)[1]) / double(total - (*previousCpu_)[0]);
      usedPercent = std::clamp(busy * 100.0, 0.0, 100.0);
    }
    previousCpu_ = std::array<long long, 2>{total, idle};
  }

  // Network: every interface but the loopback.
  auto oldNetwork = previousNetwork_;
  {
    const std::string dev = joinPath(procFolder, "net/dev");
    long long received = 0, sent = 0;
    for (const auto& l : lines(readKernelFile(dev))) {
      size_t colon = l.find(':');
      if (colon == std::string::npos) continue;
      if (trim(l.substr(0, colon)) == "lo") continue;
      auto fields = splitWhitespace(trim(l.substr(l.rfind(':') + 1)));
      if (fields.size() < 9) throw std::runtime_error(dev + " has a short line");
      received += integerToken(fields[0], dev);
      sent += integerToken(fields[8], dev);
    }
    previousNetwork_ = std::array<long long, 2>{received, sent};
  }

  // Disk of the root file system, in 1024-byte blocks.
  std::vector<std::string> dfArguments{"-Pk", "/"};
  std::string df = co_await commandRunner("df", std::move(dfArguments));
  auto dfLines = lines(trim(df));
  if (dfLines.empty()) throw std::runtime_error("df printed nothing");
  auto dfFields = splitWhitespace(trim(dfLines.back()));
  if (dfFields.size() < 4) throw std::runtime_error("df printed an unreadable line");
  long long diskFree = integerToken(dfFields[3], "df");
  long long diskUsed = integerToken(dfFields[2], "df");

  auto figure = [&](const char* name) -> std::optional<long long> {
    auto it = memory.find(name);
    return it == memory.end() ? std::nullopt : std::optional<long long>(it->second);
  };
  long long available = figure("MemAvailable").value_or(figure("MemFree").value_or(0));
  long long total = figure("MemTotal").value_or(0);

  std::optional<double> temperature = co_await linuxCpuTemperature(thermalFolder);

  const std::string uptimeFile = joinPath(procFolder, "uptime");
  std::string uptimeText = readKernelFile(uptimeFile);
  auto systemUptime = parseStrictDouble(uptimeText.substr(0, uptimeText.find(' ')));
  if (!systemUptime || !std::isfinite(*systemUptime)) throw std::runtime_error(uptimeFile + " is unreadable");
  long long appUptime = (Clock::instance().monotonicMicros() - startedMicros_) / 1'000'000;

  ordered_json s = ordered_json::object();
  s["memory"] = {{"free", double(available) / 1024}, {"used", double(total - available) / 1024}};
  s["disk"] = {{"free", diskFree}, {"used", diskUsed}};
  s["uptime"] = {{"system", static_cast<long long>(std::floor(*systemUptime))}, {"app", appUptime}};
  if (usedPercent) s["cpu"] = {{"usedPercent", *usedPercent}, {"idlePercent", 100.0 - *usedPercent}};
  if (oldNetwork) {
    double in = double(std::max((*previousNetwork_)[0] - (*oldNetwork)[0], 0LL)) / 1024;
    double out = double(std::max((*previousNetwork_)[1] - (*oldNetwork)[1], 0LL)) / 1024;
    s["networkTraffic"] = {{"inKB", in}, {"outKB", out}};
  }
  if (temperature) s["temperature"] = {{"value", *temperature}};
  co_return s;
}

}  // namespace lv
