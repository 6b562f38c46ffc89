// How sticker SVG text is drawn: SVG of more than 8,000 characters is drawn whole as an image
// (librsvg, fitted); in a smaller one an embedded raster picture is shown by itself (fitted),
// and SVG with patterns or links is drawn as an image; anything else goes through the SVG
// element.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

// What _buildStickerSvgContent draws for the text.
enum class StickerSvgRoute { raster, image, svgElement };
struct StickerSvgPlan {
  StickerSvgRoute route;
  std::string rasterBytes;  // for the raster route
};
StickerSvgPlan planStickerSvg(const std::string& svg);

// A new element (floating) filling its area. key: the element's identity in its zone.
GtkWidget* _buildStickerSvgContent(const std::string& svg, const std::string& key);
// Raster bytes fitted inside the area; the outlined broken mark when they do not decode.
GtkWidget* _stickerRasterImage(std::string bytes, const std::string& key);
// SVG text shown as an image: fitted, nothing drawn when it does not parse.
GtkWidget* svgDataImage(const std::string& svg);

}  // namespace lv::campaign_view
