// Rules of the transitions between media items.
#pragma once

namespace lv {

// While true, media change without transitions. Written by the device settings store after
// its start and after every application of settings.
extern bool transitionsDisabled;

}  // namespace lv
