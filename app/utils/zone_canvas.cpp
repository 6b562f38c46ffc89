#include "utils/zone_canvas.hpp"

#include <algorithm>

namespace lv {

namespace {
long long tolerance(long long side) { return std::max<long long>(2, side / 100); }
}  // namespace

bool ZoneCanvas::isValid(const std::optional<Resolution>& r) {
  return r && r->width && r->height && *r->width > 0 && *r->height > 0;
}

long long ZoneCanvas::neededWidth(const ZoneList& zones) {
  long long w = 0;
  for (const auto& z : zones)
    if (z) w = std::max(w, z->x.value_or(0) + z->width.value_or(0));
  return w;
}

long long ZoneCanvas::neededHeight(const ZoneList& zones) {
  long long h = 0;
  for (const auto& z : zones)
    if (z) h = std::max(h, z->y.value_or(0) + z->height.value_or(0));
  return h;
}

bool ZoneCanvas::_fits(const Resolution& base, long long needW, long long needH) {
  long long w = base.width.value_or(0);
  long long h = base.height.value_or(0);
  return needW <= w + tolerance(w) && needH <= h + tolerance(h);
}

std::optional<Resolution> ZoneCanvas::resolve(const std::optional<Resolution>& canvasIn,
                                              const std::optional<Resolution>& resolutionIn, const ZoneList& zones) {
  const long long needW = neededWidth(zones);
  const long long needH = neededHeight(zones);
  std::optional<Resolution> canvas = isValid(canvasIn) ? canvasIn : std::nullopt;
  std::optional<Resolution> resolution = isValid(resolutionIn) ? resolutionIn : std::nullopt;
  if (canvas && _fits(*canvas, needW, needH)) return canvas;
  if (resolution && _fits(*resolution, needW, needH)) return resolution;
  std::optional<Resolution> base = canvas ? canvas : resolution;
  if (!base) {
    if (needW < 1 || needH < 1) return std::nullopt;
    return Resolution{needW, needH};
  }
  return Resolution{std::max(needW, *base->width), std::max(needH, *base->height)};
}

ScreenRect ZoneCanvas::place(const CampaignZone& zone, double scaleX, double scaleY) {
  return ScreenRect{static_cast<double>(zone.x.value_or(0)) * scaleX, static_cast<double>(zone.y.value_or(0)) * scaleY,
                    static_cast<double>(zone.width.value_or(0)) * scaleX,
                    static_cast<double>(zone.height.value_or(0)) * scaleY};
}

}  // namespace lv
