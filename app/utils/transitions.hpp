// Process-wide switch of the media transitions: while true, media change without transitions.
#pragma once

namespace lv {
extern bool transitionsDisabled;
}
