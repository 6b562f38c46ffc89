// Every test of this program runs on its own headless X server.
#include "support/private_display.hpp"

namespace {
const bool kPrivateDisplay = lvtest::usePrivateDisplayForProgram();
}  // namespace
