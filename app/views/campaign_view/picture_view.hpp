// An element that shows a raster picture decoded at the size it is drawn at (never at a larger
// size than needed), stretched over its area, fitted inside it or covering it (cropped where
// its shape differs) with its aspect ratio kept.
// The scaled picture is kept where the window's pixels live, so later frames only copy it.
// A picture that does not decode shows the broken-image mark.
#pragma once

#include <functional>
#include <string>

#include "views/campaign_view/element_marks.hpp"

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

enum class PictureFit { fill, contain, cover };

struct PictureOptions {
  PictureFit fit = PictureFit::fill;
  BrokenMark mark = BrokenMark::filled;
  // Called once, with the decoder's message, when the picture does not decode.
  std::function<void(const std::string& error)> onDecodeError;
};

// A new element (floating) for a local file, for bytes in memory, or for nothing yet
// (pictureViewSetBytes gives it its picture later; until then it is transparent).
GtkWidget* pictureViewForFile(const std::string& path, PictureOptions options);
GtkWidget* pictureViewForBytes(std::string bytes, PictureOptions options);
GtkWidget* pictureViewEmpty(PictureOptions options);
void pictureViewSetBytes(GtkWidget* view, std::string bytes);
// Shows the broken-image mark (without a decoder message).
void pictureViewSetBroken(GtkWidget* view);

// Draws the element at this opacity with one painting of its picture, instead of the toolkit's
// opacity (an offscreen copy of the element per frame). False when the widget is no picture view.
bool pictureViewSetOpacity(GtkWidget* view, double opacity);

// True once a picture has been decoded for the element's current size.
bool pictureViewDecoded(GtkWidget* view);
// The size the picture was last decoded at (0 x 0 before the first decode).
void pictureViewDecodedSize(GtkWidget* view, int* width, int* height);

}  // namespace lv::campaign_view
