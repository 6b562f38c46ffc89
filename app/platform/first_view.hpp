// Size of the application's first view (the full-screen player window), in logical pixels.
// By default the geometry of the display's first monitor, which the kiosk window fills; none
// while no display is open. Tests and the root screen may install their own source.
#pragma once

#include <functional>
#include <optional>

namespace lv {

struct ViewSize {
  double width = 0;
  double height = 0;
};

std::optional<ViewSize> firstViewSize();
// nullptr restores the default source.
void setFirstViewSizeSource(std::function<std::optional<ViewSize>()> source);

}  // namespace lv
