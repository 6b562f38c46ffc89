// The screen capture behind proof screenshots: the Wayland backend's `grim` capture on a
// Wayland session, otherwise (and when that fails) `scrot` on the X display; where `scrot` is
// not installed, the X display's root window is read directly.
//
// A frame is written into a private folder under a name of its own, created exclusively, and
// removed as soon as its bytes are read: no other user of the machine can read a frame or hold
// its name. Shots are taken one at a time, each capture program bounded in time.
#pragma once

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

inline constexpr Millis kCaptureProgramLimit{10000};

// "<XDG_RUNTIME_DIR>/lumenvia-player" when the session has a runtime folder, else
// "<state folder>/captures"; made (and kept) 0700.
std::string screenCaptureFolder();

// The image bytes (JPEG or PNG) of the screen, or none; failures are printed, never raised.
Task<std::optional<std::string>> captureLinuxScreen();

}  // namespace lv
