// Process-wide switch of the media transitions: while true, media change without transitions.
#pragma once

#include <string>

namespace lv {
extern bool transitionsDisabled;

// The canonical name of a media transition setting ("fadeIn", "slideOverRightToLeft", ...,
// "none"); every name gives "none" while transitionsDisabled is true.
std::string normalizeTransitionName(const std::string& name);
}
