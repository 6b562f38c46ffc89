// Console lines of the zone loop, optionally wrapped in an ANSI colour.
#pragma once

#include <string>

namespace lv::campaign_view {

enum class ConsoleColour { none, red, green, yellow, blue, cyan };

void zonePrint(const std::string& line, ConsoleColour colour = ConsoleColour::none);

}  // namespace lv::campaign_view
