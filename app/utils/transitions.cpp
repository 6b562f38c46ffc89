#include "utils/transitions.hpp"

namespace lv {

bool transitionsDisabled = false;

}  // namespace lv
