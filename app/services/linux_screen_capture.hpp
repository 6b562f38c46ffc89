// The screen capture behind proof screenshots: the Wayland backend's `grim` capture on a
// Wayland session, otherwise (and when that fails) `scrot` on the X display; where `scrot` is
// not installed, the X display's root window is read directly.
#pragma once

#include <optional>
#include <string>

#include "core/task.hpp"

namespace lv {

// "<temporary folder>/lumenvia_remote_view_frame.jpg": every capture replaces it.
std::string remoteViewFramePath();

// The image bytes (JPEG or PNG) of the screen, or none; failures are printed, never raised.
Task<std::optional<std::string>> captureLinuxScreen();

}  // namespace lv
