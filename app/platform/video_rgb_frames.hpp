// Video coded as RGB in a YUV codec (AV1 and others store the green, blue and red planes in the
// places of Y, U and V, with the identity colour matrix) leaves some decoders as YUV 4:4:4
// marked with the RGB matrix, a pairing GStreamer refuses: it then converts the planes as
// ordinary YUV (black shows green). Such frames are passed on as the planar RGB they are.
#pragma once

#include <gst/gst.h>

namespace lv {

// Watches the video decoder's output and names RGB frames as RGB.
void nameRgbFramesOf(GstElement* decoder);

}  // namespace lv
