// The SVG element: SVG text drawn by librsvg, fitted inside the area without distortion; text
// that does not parse shows "Error loading SVG".
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

// A new element (floating); the element table's svg slot.
GtkWidget* buildSvgWidget(const std::string& svg);

}  // namespace lv::campaign_view
