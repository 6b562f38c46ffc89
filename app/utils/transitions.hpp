// Rules of the transitions between media items.
#pragma once

#include <string>

namespace lv {

// While true, media change without transitions. Written by the device settings store after
// its start and after every application of settings.
extern bool transitionsDisabled;

// The canonical name of a media transition setting ("fadeIn", "slideOverRightToLeft", ...,
// "none"); every name gives "none" while transitionsDisabled is true.
std::string normalizeTransitionName(const std::string& name);

}  // namespace lv
