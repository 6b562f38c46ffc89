// SVG drawn by librsvg, fitted inside its area with its aspect ratio kept (centred), whatever
// the document's own preserveAspectRatio says. The rendering is kept per size.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _RsvgHandle RsvgHandle;

namespace lv::campaign_view {

// The parsed document, or nullptr with the parser's message in *error.
RsvgHandle* parseSvgDocument(const std::string& svg, std::string* error);
// A new element (floating) drawing the document; it takes the handle.
GtkWidget* svgPictureNew(RsvgHandle* document);
// True once the element holds a rendering for its current size.
bool svgPictureRendered(GtkWidget* view);

}  // namespace lv::campaign_view
