#pragma once
// A benchmark's verdict on one of its targets: one tab-separated line, which bench/run.sh takes
// out of the benchmark's output and prints in its closing table of every target.
#include <cstdio>
#include <string>

namespace lvbench {

inline std::string valueText(double value, const char* suffix, int decimals = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, suffix);
  return text;
}

inline void printTargetRow(std::FILE* out, const std::string& measurement, const std::string& value,
                           const std::string& target, bool met) {
  std::fprintf(out, "target-row\t%s\t%s\t%s\t%s\n", measurement.c_str(), value.c_str(), target.c_str(),
               met ? "pass" : "FAIL");
}

}  // namespace lvbench
