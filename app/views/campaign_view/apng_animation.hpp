// An animated PNG (APNG) played frame by frame. The PNG decoder shows only the picture every
// PNG reader sees; the frames after it sit in chunks of their own. Each frame is cut out of the
// file as a PNG of its own, decoded when it is due, and laid over the picture so far the way
// the file says (replacing or blending, and what is left of it before the next frame).
#pragma once

#include <memory>
#include <string>

#include "views/campaign_view/picture_animation.hpp"

namespace lv::campaign_view {

// The animation of the PNG bytes; nullptr for a PNG of one frame and for one whose animation
// chunks do not hold together (the still-picture path then shows the picture every reader sees).
std::unique_ptr<PictureAnimation> apngAnimationOf(std::string bytes);

// Whether the first bytes of a PNG leave room for an animation: its animation chunk comes
// before the picture data, so a PNG whose picture data starts in them without one is still.
bool pngMayAnimate(const std::string& head);
// Whether the PNG file holds an animation chunk (before its picture data), by its chunks' headers.
bool pngFileMayAnimate(const std::string& path);

}  // namespace lv::campaign_view
