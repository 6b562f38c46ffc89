#include "views/campaign_view/svg_widget.hpp"

#include "core/text.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/svg_picture.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

GtkWidget* buildSvgWidget(const std::string& svg) {
  zonePrint("[LOG] SvgWidget: Rendering SVG content: " + utf16Prefix(svg, 100) + "...");
  return svgPictureFromText(svg, [](const std::string& error) {
    zonePrint("[ERROR] SvgWidget: Error rendering SVG: " + error);
    return buildCentredText("Error loading SVG");
  });
}

}  // namespace lv::campaign_view
