#include "views/campaign_view/zone_console.hpp"

#include <cstdio>

namespace lv::campaign_view {

namespace {
const char* code(ConsoleColour c) {
  switch (c) {
    case ConsoleColour::red: return "\033[31m";
    case ConsoleColour::green: return "\033[32m";
    case ConsoleColour::yellow: return "\033[33m";
    case ConsoleColour::blue: return "\033[34m";
    case ConsoleColour::cyan: return "\033[36m";
    case ConsoleColour::none: break;
  }
  return "";
}
}  // namespace

void zonePrint(const std::string& line, ConsoleColour colour) {
  if (colour == ConsoleColour::none)
    std::printf("%s\n", line.c_str());
  else
    std::printf("%s%s\033[0m\n", code(colour), line.c_str());
  std::fflush(stdout);
}

}  // namespace lv::campaign_view
