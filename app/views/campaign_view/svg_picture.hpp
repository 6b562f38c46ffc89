// SVG drawn by librsvg, fitted inside its area with its aspect ratio kept (centred), whatever
// the document's own preserveAspectRatio says. The rendering is kept per size; it is made on a
// worker thread, and until it is ready the element shows the one before it, stretched, or nothing.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _RsvgHandle RsvgHandle;

namespace lv::campaign_view {

// The parsed document, or nullptr with the parser's message in *error.
RsvgHandle* parseSvgDocument(const std::string& svg, std::string* error);
// A new element (floating) drawing the SVG text, which a worker thread parses; it shows nothing
// until its first rendering is ready. When the text does not parse, `failed` is called on the
// main loop with the parser's message, and the element shows the element it returns instead
// (nothing, for none).
GtkWidget* svgPictureFromText(std::string svg, std::function<GtkWidget*(const std::string& error)> failed);
// True once the element holds a rendering for its current size (after the worker's rendering at
// that size has come back to the main loop).
bool svgPictureRendered(GtkWidget* view);

}  // namespace lv::campaign_view
