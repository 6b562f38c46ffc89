// The frame view of a video: an appsink hands decoded frames to a drawing area, which paints the
// newest one stretched over its allocation. The frames are opaque BGRx pictures painted once, in
// the widget's own draw, so the X server gets one upload and one copy per frame and nothing else
// (no black fill under the picture, no blend of an alpha channel the video does not have).
// The streaming thread never waits for the main loop: a loop that is busy for a moment gets the
// newest frame when it is free again, and the frames it had no time to paint are counted.
#pragma once

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <cstdint>

namespace lv {

struct VideoFrameCounts {
  std::uint64_t painted = 0;     // frames drawn on screen
  std::uint64_t superseded = 0;  // frames replaced by a newer one before they were drawn
};

// A new appsink for opaque BGRx frames that behaves as a video sink does (synchronised to the
// clock, late frames dropped and reported upstream), and the widget that shows its frames.
// The widget holds the sink's frames; *view receives a floating reference to it.
GstElement* videoFrameSinkNew(GtkWidget** view);

// What the view has painted and missed so far; zeros for a widget that is not a frame view.
VideoFrameCounts videoFrameCounts(GtkWidget* view);

}  // namespace lv
