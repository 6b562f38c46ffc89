// The frame view of a video: an appsink hands decoded frames to a drawing area, which paints the
// newest one stretched over its allocation, turned upright as the stream's orientation tag says.
// The frames are BGRx pictures, or BGRA where the stream is transparent in parts: what lies under
// the view shows through there. Where nothing is
// drawn over the view and the toolkit last drew it in place, a frame goes straight into the
// window, one pass of the X server over it; the rest (what lies under an overlay, a fade, a
// transition, any expose) is the toolkit's paint, with the same frame.
// The streaming thread never waits for the main loop: a loop that is busy for a moment gets the
// newest frame when it is free again, and the frames it had no time to paint are counted.
#pragma once

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <cstdint>

namespace lv {

struct VideoFrameCounts {
  std::uint64_t painted = 0;     // frames drawn on screen
  std::uint64_t straight = 0;    // of those, painted straight into the window, outside the toolkit's paint
  std::uint64_t superseded = 0;  // frames replaced by a newer one before they were drawn
};

// A new appsink for BGRx (and BGRA) frames that behaves as a video sink does (synchronised to the
// clock, late frames dropped and reported upstream), and the widget that shows its frames.
// The widget holds the sink's frames; *view receives a floating reference to it.
GstElement* videoFrameSinkNew(GtkWidget** view);

// What the view has painted and missed so far; zeros for a widget that is not a frame view.
VideoFrameCounts videoFrameCounts(GtkWidget* view);

}  // namespace lv
