// A container that places each child at a rectangle given in base units: with a base of
// W x H units a child at (x, y, w, h) gets the pixels (x, y, w, h) scaled by the box's size
// over the base, independently in X and Y; a base side of 0 means one unit per pixel. Later
// children are drawn over earlier ones, and nothing of a child is drawn outside the box. A
// child may be drawn a second time, shifted by a fraction of its own size. A box with its own
// window also clips children that have windows of their own (web views).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace lv::campaign_view {

struct Placement {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
  // A second drawing of the child, shifted by this fraction of its own width and height.
  std::optional<std::pair<double, double>> copy;
};

GtkWidget* placementBoxNew(bool ownWindow);
void placementBoxSetBase(GtkWidget* box, double baseWidth, double baseHeight);
// Adds the child on top of the others.
void placementBoxPut(GtkWidget* box, GtkWidget* child, const Placement& placement);
void placementBoxMove(GtkWidget* box, GtkWidget* child, const Placement& placement);
// Moves the child to the top of the stack (drawn last).
void placementBoxRaise(GtkWidget* box, GtkWidget* child);
// Draws the children at this opacity (1 when never set). A box with its own window draws them
// through a layer it keeps at its size: a fade then allocates no offscreen picture per frame
// (with the toolkit's opacity every frame of a fade made and cleared a new one in the X server,
// and the first frames of a fade waited for its memory). The layer is made after the box's
// first frame and after each resize, ahead of the next fade, once an opacity has been set.
void placementBoxSetOpacity(GtkWidget* box, double opacity);
double placementBoxOpacity(GtkWidget* box);
// True while the box holds a layer for its current size.
bool placementBoxHasLayer(GtkWidget* box);
// Called with the box's size whenever it is allocated.
void placementBoxOnResize(GtkWidget* box, void (*fn)(int width, int height, gpointer), gpointer data);
bool isPlacementBox(GtkWidget* widget);
// The pixels, relative to the box, that a child at `placement` gets in a box of boxWidth x
// boxHeight on that base.
GdkRectangle placementBoxChildArea(const Placement& placement, int boxWidth, int boxHeight, double baseWidth,
                                   double baseHeight);

}  // namespace lv::campaign_view
