// One step of a start-up chain of the player model: a step that fails leaves one debug-log line
// and the chain goes on with its next step, so no single failure leaves supervision, the
// pairing refresh or a later loader unstarted.
#pragma once

#include <string>

#include "core/task.hpp"

namespace lv {

Task<void> startupChainStep(std::string name, Task<void> step);

}  // namespace lv
