// Pictures of a clip stored turned (a phone's portrait clip lies sideways, tagged with the turn
// that shows it upright) are turned back before they are shown. The turning filter costs a
// copy of every frame and buffers of its own (at 4K some hundreds of MiB), so it joins the
// sink only once the stream says it is turned, however late in the play that is said.
#pragma once

#include <gst/gst.h>

namespace lv {

// A bin that hands its frames to sink (which it takes, floating or not): untouched until a tag
// of the stream gives an orientation other than upright, turned by a filter from then on.
GstElement* orientationFollowingSink(GstElement* sink);

}  // namespace lv
