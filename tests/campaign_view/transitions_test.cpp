// Transition names, how a transition draws at a point of its animation, and SVG preparation.
#include <gtest/gtest.h>

#include "utils/transitions.hpp"
#include "views/campaign_view/svg_preparation.hpp"
#include "views/campaign_view/transition_effect.hpp"

namespace cvtest {
namespace {

using namespace lv::campaign_view;

TEST(TransitionNamesTest, NamesNormalise) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Fade Out", "fadeIn"},
      {"fade_in", "fadeIn"},
      {"FADE", "fadeIn"},
      {"zoom", "none"},
      {"", "none"},
      {"No-Transition", "none"},
      {"slide-in", "slideOverRightToLeft"},
      {" Slide ", "slideOverRightToLeft"},
      {"slide_over_left_to_right", "slideOverLeftToRight"},
      {"Slide Over Top To Bottom", "slideOverTopToBottom"},
      {"slideOverBottomToTop", "slideOverBottomToTop"},
      {"slide-in-out-left-to-right", "slideInOutLeftToRight"},
      {"slideinoutrighttoleft", "slideInOutRightToLeft"},
      {"SLIDE_IN_OUT_TOP_TO_BOTTOM", "slideInOutTopToBottom"},
      {"slide in out bottom to top", "slideInOutBottomToTop"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(lv::normalizeTransitionName(name), expected) << name;
  lv::transitionsDisabled = true;
  EXPECT_EQ(lv::normalizeTransitionName("fade"), "none");
  EXPECT_EQ(lv::normalizeTransitionName("slide-in"), "none");
  lv::transitionsDisabled = false;
}

TEST(TransitionLookTest, FadeAndSlidesAtTheirPoints) {
  EXPECT_DOUBLE_EQ(transitionLook("fadeIn", 0.25).opacity, 0.25);
  EXPECT_DOUBLE_EQ(transitionLook("none", 0.25).opacity, 1.0);
  TransitionLook half = transitionLook("slideOverRightToLeft", 0.5);
  EXPECT_NEAR(half.offset.dx, 0.5, 1e-9);
  EXPECT_FALSE(half.copy);
  EXPECT_DOUBLE_EQ(transitionLook("slideOverTopToBottom", 0).offset.dy, -1);
  EXPECT_DOUBLE_EQ(transitionLook("slideOverBottomToTop", 1).offset.dy, 0);
  // Ease-in-out: slow at both ends.
  EXPECT_LT(transitionLook("slideOverLeftToRight", 0.1).offset.dx, -0.95);
  TransitionLook inOut = transitionLook("slideInOutLeftToRight", 1);
  EXPECT_DOUBLE_EQ(inOut.offset.dx, 0);
  ASSERT_TRUE(inOut.copy);
  EXPECT_DOUBLE_EQ(inOut.copy->dx, 1);
  EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
  EXPECT_NEAR(easeInOut(0.25), 0.1291, 1e-3);
}

TEST(SvgPreparationTest, PercentEscapedSvgIsDecoded) {
  EXPECT_EQ(_decodeSvgContent("%3Csvg%20viewBox%3D%220%200%201%201%22%3E%3C%2Fsvg%3E"),
            "<svg viewBox=\"0 0 1 1\"></svg>");
  // A percent sign that is no escape leaves the text unchanged.
  const std::string wide = "<svg width=\"100%\"></svg>";
  EXPECT_EQ(_decodeSvgContent(wide), wide);
  EXPECT_THROW(decodeUriComponent("%C3%28"), std::runtime_error);
  EXPECT_EQ(decodeUriComponent("a%20b%E2%9C%93"), "a b\u2713");
}

}  // namespace
}  // namespace cvtest
