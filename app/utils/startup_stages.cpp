#include "utils/startup_stages.hpp"

#include <time.h>
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "utils/debug_log.hpp"

namespace lv {

namespace {
// The process's start in seconds since boot (field 22 of /proc/self/stat), or -1.
double startSinceBoot() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // After the name: state is field 3, so start time (22) is the 20th field here.
  for (int i = 0; i < 20 && rest >> field; ++i) {
  }
  if (field.empty()) return -1;
  return std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
}  // namespace

double millisSinceProcessStart() {
  static const double start = startSinceBoot();
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  if (start < 0) return -1;
  return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start) * 1000.0;
}

void markStartupStage(const std::string& stage) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.0f", millisSinceProcessStart());
  debugLog("Startup", stage + ": " + ms + " ms after process start");
}

namespace {
double contentStart = -1;
}  // namespace

double contentStageClockMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

void beginContentStages(double arrivedMs) { contentStart = arrivedMs; }

bool contentStagesRunning() { return contentStart >= 0; }

void markContentStage(const std::string& stage) {
  if (contentStart < 0) return;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", contentStageClockMs() - contentStart);
  debugLog("Publish", stage + ": " + ms + " ms after the message arrived");
}

void endContentStages(const std::string& stage) {
  markContentStage(stage);
  contentStart = -1;
}

}  // namespace lv
