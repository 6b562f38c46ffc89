#include "core/text.hpp"
#include "views/campaign_view/sticker_svg_content.hpp"

#include <gtk/gtk.h>

#include "views/campaign_view/element_marks.hpp"
#include "views/campaign_view/picture_view.hpp"
#include "views/campaign_view/svg_picture.hpp"
#include "views/campaign_view/svg_text_operations.hpp"
#include "views/campaign_view/svg_widget.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

StickerSvgPlan planStickerSvg(const std::string& svg) {
  // Artwork beyond a small sticker (gradients, text, embedded photos, hundreds of kilobytes)
  // is drawn whole by librsvg: its first embedded picture is only a part of it, and no size
  // makes it unfit to draw.
  if (utf16Length(svg) > kStickerSvgElementLimit) return {StickerSvgRoute::image, ""};
  if (auto bytes = _extractRasterBytesFromSvg(svg)) return {StickerSvgRoute::raster, std::move(*bytes)};
  if (_svgNeedsHtmlRaster(svg)) return {StickerSvgRoute::image, ""};
  return {StickerSvgRoute::svgElement, ""};
}

GtkWidget* _stickerRasterImage(std::string bytes, const std::string&) {
  PictureOptions options;
  options.fit = PictureFit::contain;
  options.mark = BrokenMark::outlined;
  options.onDecodeError = [](const std::string& error) {
    zonePrint("[ERROR] StickerHtmlWidget: embedded picture does not decode: " + error);
  };
  return pictureViewForBytes(std::move(bytes), std::move(options));
}

GtkWidget* svgDataImage(const std::string& svg) {
  return svgPictureFromText(svg, [](const std::string& error) -> GtkWidget* {
    zonePrint("[ERROR] StickerHtmlWidget: SVG image does not parse: " + error);
    return nullptr;
  });
}

GtkWidget* _buildStickerSvgContent(const std::string& svg, const std::string& key) {
  StickerSvgPlan plan = planStickerSvg(svg);
  switch (plan.route) {
    case StickerSvgRoute::raster:
      return _stickerRasterImage(std::move(plan.rasterBytes), key);
    case StickerSvgRoute::image:
      return svgDataImage(svg);
    case StickerSvgRoute::svgElement:
      break;
  }
  return buildSvgWidget(_normalizeSvgForParser(svg));
}

}  // namespace lv::campaign_view
