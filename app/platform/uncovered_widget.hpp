// Whether what a widget draws reaches its window as it is and stays there: drawn in place (no
// offscreen layer, fade or second copy on the way) and nothing drawn over it. A widget for which
// both hold may paint into its window between the toolkit's paints and show the same pixels the
// toolkit's next paint would (a video painting each frame straight into the window).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace lv {

// Tells that containers of this type draw each child once, at its place and at full opacity
// unless they fade or copy it (which the child sees where it is drawn, see InPlaceDrawing), and
// draw nothing over their children but later children. drawsOnlyItsChildren says whether a
// container as it is now draws nothing but its children within their own areas (no background,
// no second copy of a child elsewhere), so that where none of its children is, nothing of it
// shows; null for a type that draws a background under its children. The toolkit's own
// containers that draw their children in place are known already.
void declareDrawsChildrenInPlace(GType containerType, bool (*drawsOnlyItsChildren)(GtkWidget* container));

// What the toolkit's paints have shown of a widget: told by its draw handler at each draw, it
// holds whether every draw of the latest paint that drew the widget went straight into the
// window's paint at the widget's place, so that painting the widget into its window shows what
// that paint showed.
class InPlaceDrawing {
 public:
  // True for the first draw of a paint (or of a draw outside the window's paints).
  bool drawn(GtkWidget* widget, cairo_t* cr);
  bool lastPaintInPlace() const { return inPlace_; }

 private:
  std::int64_t frame_ = -1;
  bool inPlace_ = false;
};

// What of the widget shows as it draws it, as it is laid out now, in the widget's coordinates:
// `uncovered` gets the part its containers let be seen with nothing drawn over it, `covered` the
// part of what they let be seen that something drawn after the widget overlaps. False (and the
// regions left alone) unless every container from the widget up to its window draws its children
// in place and none is in a transition, and all of them are fully opaque.
bool shownArea(GtkWidget* widget, cairo_region_t* uncovered, cairo_region_t* covered);

}  // namespace lv
