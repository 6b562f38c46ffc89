// Small drawn pieces the media elements show in place of content: the broken-image mark
// (filled, or outlined for stickers), the red error icon, a centred progress indicator.
// Drawn with cairo so they look the same whatever icon theme is installed.
#pragma once

#include <cairo.h>

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

// none: a picture that does not decode shows nothing.
enum class BrokenMark { filled, outlined, none };

inline constexpr int kBrokenMarkSize = 48;  // logical pixels

// Draws the mark centred in a width x height area.
void drawBrokenImageMark(cairo_t* cr, int width, int height, BrokenMark style);
// A new element (floating) filled by the centred mark.
GtkWidget* brokenImageMarkNew(BrokenMark style);
// A red round error icon of the given size (floating).
GtkWidget* errorIconNew(int size);
// A spinning progress indicator centred in its area (floating).
GtkWidget* centredSpinnerNew();

}  // namespace lv::campaign_view
