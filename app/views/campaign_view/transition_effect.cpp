#include "views/campaign_view/transition_effect.hpp"

#include <algorithm>
#include <map>

namespace lv::campaign_view {

namespace {
double bezier(double a, double b, double t) {
  // One coordinate of a cubic Bézier from 0 to 1 with control values a and b.
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

struct Slide {
  Offset start;
  std::optional<Offset> exit;  // the slide-in-out transitions
};

const std::map<std::string, Slide>& slides() {
  static const std::map<std::string, Slide> table = {
      {"slideOverLeftToRight", {{-1, 0}, std::nullopt}},
      {"slideOverRightToLeft", {{1, 0}, std::nullopt}},
      {"slideOverTopToBottom", {{0, -1}, std::nullopt}},
      {"slideOverBottomToTop", {{0, 1}, std::nullopt}},
      {"slideInOutLeftToRight", {{-1, 0}, Offset{1, 0}}},
      {"slideInOutRightToLeft", {{1, 0}, Offset{-1, 0}}},
      {"slideInOutTopToBottom", {{0, -1}, Offset{0, 1}}},
      {"slideInOutBottomToTop", {{0, 1}, Offset{0, -1}}},
  };
  return table;
}
}  // namespace

double easeInOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Solve x(s) = t for s by bisection (x is monotonic), then take y(s).
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (bezier(0.42, 0.58, s) < t)
      lo = s;
    else
      hi = s;
  }
  return bezier(0.0, 1.0, s);
}

TransitionLook transitionLook(const std::string& name, double value) {
  value = std::clamp(value, 0.0, 1.0);
  TransitionLook look;
  if (name == "fadeIn") {
    look.opacity = value;
    return look;
  }
  auto it = slides().find(name);
  if (it == slides().end()) return look;
  const double e = easeInOut(value);
  const Slide& s = it->second;
  look.offset = {s.start.dx * (1 - e), s.start.dy * (1 - e)};
  if (s.exit) look.copy = Offset{s.exit->dx * e, s.exit->dy * e};
  return look;
}

}  // namespace lv::campaign_view
