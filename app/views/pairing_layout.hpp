// Layout metrics of the pairing-code screen as a pure function of the screen size.
//
// The screen is designed on a canvas of 1280 x 720 (landscape) or 720 x 1280 (portrait). A
// larger screen shows the layout of a box of screen size / scale magnified by the scale, so it
// looks like the canvas enlarged; a smaller screen is laid out at its own size, never shrunk.
// All metrics below except the scale are in the units of that box.
#pragma once

namespace lv {

struct PairingLayout {
  double canvasWidth = 0, canvasHeight = 0;
  double scale = 1;             // magnification of the box onto the screen, at least 1
  double width = 0, height = 0; // the box the content is laid out in
  bool sideBySide = false;      // introduction left of the card; else the introduction above it
  bool compact = false;
  double outerMargin = 0;       // on all sides of the box
  double contentWidth = 0;      // at most 1120, centred
  double qrSize = 0;
  double tileSize = 0;          // the white tile under the QR code (or the spinner square)
  double cardWidth = 0;         // side by side: the card's column; stacked: the card
  double introductionWidth = 0;
  double columnGap = 0;         // between the introduction and the card
  double logoGap = 0;           // below the logo
  double stepsGap = 0;          // before the steps
  double cardPadding = 0;       // the card's inner margin
};

PairingLayout pairingLayout(double screenWidth, double screenHeight);

}  // namespace lv
