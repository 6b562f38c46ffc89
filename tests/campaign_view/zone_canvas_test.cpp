// The coordinate base of a campaign's zones and its scaling.
#include <gtest/gtest.h>

#include "utils/zone_canvas.hpp"

namespace cvtest {
namespace {

using lv::Resolution;
using lv::ZoneCanvas;

lv::ZonePtr zoneAt(long long x, long long y, long long w, long long h) {
  return std::make_shared<lv::CampaignZone>(lv::CampaignZone{.id = 1, .x = x, .y = y, .width = w, .height = h});
}

std::optional<Resolution> res(long long w, long long h) { return Resolution{w, h}; }

struct Case {
  const char* name;
  std::optional<Resolution> canvas;
  std::optional<Resolution> resolution;
  lv::ZoneList zones;
  std::optional<Resolution> expected;
};

TEST(ZoneCanvasTest, ResolveTable) {
  const std::optional<Resolution> none;
  const std::vector<Case> cases = {
      {"canvas holds the zones", res(1920, 1080), none, {zoneAt(0, 0, 1920, 1080)}, res(1920, 1080)},
      {"within the tolerance 19 x 10", res(1920, 1080), none, {zoneAt(0, 0, 1939, 1090)}, res(1920, 1080)},
      {"1940 is beyond the tolerance 19", res(1920, 1080), none, {zoneAt(1000, 0, 940, 100)}, res(1940, 1080)},
      {"small canvas: tolerance 2", res(100, 100), none, {zoneAt(0, 0, 102, 102)}, res(100, 100)},
      {"small canvas: 103 does not fit", res(100, 100), none, {zoneAt(0, 0, 103, 103)}, res(103, 103)},
      {"resolution when the canvas does not fit", res(640, 360), res(1280, 720), {zoneAt(0, 0, 1280, 720)},
       res(1280, 720)},
      {"canvas width 0 counts as none", Resolution{0, 1080}, res(1280, 720), {zoneAt(0, 0, 1280, 720)},
       res(1280, 720)},
      {"negative side counts as none", Resolution{-5, 100}, none, {zoneAt(10, 10, 30, 40)}, res(40, 50)},
      {"missing side counts as none", Resolution{std::nullopt, 100}, none, {zoneAt(0, 0, 30, 40)}, res(30, 40)},
      {"neither fits: canvas grown", res(800, 600), res(400, 300), {zoneAt(0, 0, 1000, 500)}, res(1000, 600)},
      {"only the resolution, grown", none, res(400, 300), {zoneAt(0, 0, 500, 200)}, res(500, 300)},
      {"no base: the zones' extent", none, none, {zoneAt(10, 20, 100, 50), zoneAt(0, 0, 30, 300)}, res(110, 300)},
      {"no base and no extent", none, none, {}, none},
      {"no base, zero-height zones", none, none, {zoneAt(0, 0, 100, 0)}, none},
      {"no zones with a valid canvas", res(1920, 1080), none, {}, res(1920, 1080)},
      {"missing zone values count as 0", res(100, 100), none, {std::make_shared<lv::CampaignZone>()},
       res(100, 100)},
  };
  for (const Case& c : cases) {
    std::optional<Resolution> got = ZoneCanvas::resolve(c.canvas, c.resolution, c.zones);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->width, c.expected->width) << c.name;
    EXPECT_EQ(got->height, c.expected->height) << c.name;
  }
}

TEST(ZoneCanvasTest, CanvasOfHalfTheScreenDoublesEveryZone) {
  lv::ZoneList zones = {zoneAt(0, 0, 960, 540), zoneAt(960, 540, 960, 540), zoneAt(100, 50, 10, 20)};
  std::optional<Resolution> base = ZoneCanvas::resolve(res(1920, 1080), std::optional<Resolution>(), zones);
  ASSERT_TRUE(base);
  const double sx = 3840.0 / *base->width, sy = 2160.0 / *base->height;
  lv::ScreenRect r = ZoneCanvas::place(*zones[1], sx, sy);
  EXPECT_DOUBLE_EQ(r.left, 1920);
  EXPECT_DOUBLE_EQ(r.top, 1080);
  EXPECT_DOUBLE_EQ(r.width, 1920);
  EXPECT_DOUBLE_EQ(r.height, 1080);
  r = ZoneCanvas::place(*zones[2], sx, sy);
  EXPECT_DOUBLE_EQ(r.left, 200);
  EXPECT_DOUBLE_EQ(r.top, 100);
  EXPECT_DOUBLE_EQ(r.width, 20);
  EXPECT_DOUBLE_EQ(r.height, 40);
}

TEST(ZoneCanvasTest, FitsUsesOnePercentOrTwo) {
  EXPECT_TRUE(ZoneCanvas::_fits(Resolution{1920, 1080}, 1939, 1090));
  EXPECT_FALSE(ZoneCanvas::_fits(Resolution{1920, 1080}, 1940, 1090));
  EXPECT_FALSE(ZoneCanvas::_fits(Resolution{1920, 1080}, 1939, 1091));
  EXPECT_TRUE(ZoneCanvas::_fits(Resolution{100, 100}, 102, 102));
  EXPECT_FALSE(ZoneCanvas::_fits(Resolution{100, 100}, 103, 100));
}

}  // namespace
}  // namespace cvtest
