// How a transition draws an element at a point of its animation: its opacity and its offset
// (fractions of its own width and height, x to the right, y downwards), and for the slide-in-
// out transitions the offset of the second copy drawn on the same animation.
#pragma once

#include <optional>
#include <string>

namespace lv::campaign_view {

struct Offset {
  double dx = 0;
  double dy = 0;
};

struct TransitionLook {
  double opacity = 1.0;
  Offset offset;
  std::optional<Offset> copy;
};

// value: the element's animation value, 0 (out) to 1 (in place); name: a normalised name.
TransitionLook transitionLook(const std::string& name, double value);

// The ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1) at t in 0..1.
double easeInOut(double t);

}  // namespace lv::campaign_view
