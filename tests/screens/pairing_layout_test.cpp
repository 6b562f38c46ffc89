#include <gtest/gtest.h>

#include "views/pairing_layout.hpp"

namespace {

struct Case {
  double screenWidth, screenHeight;
  double scale, width, height;
  bool sideBySide, compact;
  double margin, qr, card, contentWidth;
};

TEST(PairingLayout, FollowsTheScreenSize) {
  const Case cases[] = {
      // a large landscape screen shows the 1280 x 720 layout magnified
      {1920, 1080, 1.5, 1280, 720, true, false, 32, 220, 292, 1120},
      // a large portrait screen shows the 720 x 1280 layout magnified
      {1080, 1920, 1.5, 720, 1280, false, false, 32, 240, 360, 656},
      // a small landscape screen is not shrunk; compact, but high enough for the large QR code
      {1024, 600, 1, 1024, 600, true, true, 32, 220, 292, 960},
      // narrower than 760: stacked
      {600, 400, 1, 600, 400, false, true, 32, 156, 360, 536},
      // below 480 wide the margin shrinks; low and side by side: the small QR code
      {460, 300, 1, 460, 300, false, true, 20, 156, 360, 420},
      {800, 500, 1, 800, 500, true, true, 32, 160, 232, 736},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenWidth << " x " << c.screenHeight);
    const lv::PairingLayout l = lv::pairingLayout(c.screenWidth, c.screenHeight);
    EXPECT_DOUBLE_EQ(l.scale, c.scale);
    EXPECT_DOUBLE_EQ(l.width, c.width);
    EXPECT_DOUBLE_EQ(l.height, c.height);
    EXPECT_EQ(l.sideBySide, c.sideBySide);
    EXPECT_EQ(l.compact, c.compact);
    EXPECT_DOUBLE_EQ(l.outerMargin, c.margin);
    EXPECT_DOUBLE_EQ(l.qrSize, c.qr);
    EXPECT_DOUBLE_EQ(l.tileSize, c.qr + 24);
    EXPECT_DOUBLE_EQ(l.cardWidth, c.card);
    EXPECT_DOUBLE_EQ(l.contentWidth, c.contentWidth);
  }
}

TEST(PairingLayout, SpacingTightensOnLowScreens) {
  const lv::PairingLayout roomy = lv::pairingLayout(1920, 1080);
  EXPECT_DOUBLE_EQ(roomy.logoGap, 36);
  EXPECT_DOUBLE_EQ(roomy.stepsGap, 32);
  EXPECT_DOUBLE_EQ(roomy.cardPadding, 24);
  EXPECT_DOUBLE_EQ(roomy.columnGap, 40);
  // side by side, the introduction takes what the card and the gap leave
  EXPECT_DOUBLE_EQ(roomy.introductionWidth, 1120 - 40 - 292);

  const lv::PairingLayout tight = lv::pairingLayout(600, 400);
  EXPECT_DOUBLE_EQ(tight.logoGap, 20);
  EXPECT_DOUBLE_EQ(tight.stepsGap, 20);
  EXPECT_DOUBLE_EQ(tight.cardPadding, 20);
  EXPECT_DOUBLE_EQ(tight.columnGap, 20);  // between introduction and card when stacked

  EXPECT_DOUBLE_EQ(lv::pairingLayout(1080, 1920).columnGap, 32);
}

TEST(PairingLayout, MagnifiesByTheTighterSide) {
  // 4K landscape: 3840/1280 = 3, 2160/720 = 3
  EXPECT_DOUBLE_EQ(lv::pairingLayout(3840, 2160).scale, 3);
  // a wide strip is magnified only as far as its height allows
  const lv::PairingLayout strip = lv::pairingLayout(3840, 1080);
  EXPECT_DOUBLE_EQ(strip.scale, 1.5);
  EXPECT_DOUBLE_EQ(strip.width, 2560);
  // a square counts as portrait
  EXPECT_DOUBLE_EQ(lv::pairingLayout(1000, 1000).canvasWidth, 720);
  // nothing to lay out yet
  const lv::PairingLayout none = lv::pairingLayout(0, 0);
  EXPECT_DOUBLE_EQ(none.scale, 1);
  EXPECT_DOUBLE_EQ(none.contentWidth, 0);
}

}  // namespace
