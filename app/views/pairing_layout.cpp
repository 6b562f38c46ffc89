#include "views/pairing_layout.hpp"

#include <algorithm>

namespace lv {

PairingLayout pairingLayout(double screenWidth, double screenHeight) {
  PairingLayout l;
  const double w0 = std::max(0.0, screenWidth);
  const double h0 = std::max(0.0, screenHeight);
  const bool landscape = w0 > h0;
  l.canvasWidth = landscape ? 1280 : 720;
  l.canvasHeight = landscape ? 720 : 1280;
  l.scale = std::max(1.0, std::min(w0 / l.canvasWidth, h0 / l.canvasHeight));
  l.width = w0 / l.scale;
  l.height = h0 / l.scale;

  const double W = l.width, H = l.height;
  l.sideBySide = W >= 760 && W > H;
  l.compact = H < 700;
  l.outerMargin = W >= 480 ? 32 : 20;
  l.contentWidth = std::clamp(W - 2 * l.outerMargin, 0.0, 1120.0);
  if (l.sideBySide)
    l.qrSize = H >= 520 ? 220 : 160;
  else
    l.qrSize = l.compact ? 156 : 240;
  l.tileSize = l.qrSize + 24;
  l.logoGap = l.compact ? 20 : 36;
  l.stepsGap = l.compact ? 20 : 32;
  l.cardPadding = l.compact ? 20 : 24;
  if (l.sideBySide) {
    l.columnGap = 40;
    l.cardWidth = l.qrSize + 72;
    l.introductionWidth = std::max(0.0, l.contentWidth - l.columnGap - l.cardWidth);
  } else {
    l.columnGap = l.compact ? 20 : 32;
    l.cardWidth = std::min(360.0, l.contentWidth);
    l.introductionWidth = l.contentWidth;
  }
  return l;
}

}  // namespace lv
