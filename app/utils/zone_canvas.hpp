// The coordinate base of a set of zones: which of the content's canvas and resolution holds
// the zones (within a small tolerance), or the zones' own extent.
#pragma once

#include <optional>

#include "models/compaign_model.hpp"

namespace lv {

// A zone's rectangle in screen units.
struct ScreenRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

struct ZoneCanvas {
  // The base for the zones given the content's canvas and resolution (either may be none; one
  // with a missing or non-positive side counts as none); none when there is no base and the
  // zones reach less than 1 unit in either direction.
  static std::optional<Resolution> resolve(const std::optional<Resolution>& canvas,
                                           const std::optional<Resolution>& resolution, const ZoneList& zones);
  // Whether the base holds the needed extent: each side with a tolerance of max(2, 1 %).
  static bool _fits(const Resolution& base, long long neededWidth, long long neededHeight);

  // Both sides present and above 0.
  static bool isValid(const std::optional<Resolution>& r);
  // The largest x + width and y + height over the zones (missing values count as 0).
  static long long neededWidth(const ZoneList& zones);
  static long long neededHeight(const ZoneList& zones);
  // The zone's rectangle scaled into screen units.
  static ScreenRect place(const CampaignZone& zone, double scaleX, double scaleY);
};

}  // namespace lv
