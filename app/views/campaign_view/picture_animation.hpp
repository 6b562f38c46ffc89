// A picture of several frames (an animated GIF, WebP or PNG) played on the real clock, each
// frame for as long as the picture says, looping as the picture says.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "views/campaign_view/picture_view.hpp"

namespace lv::campaign_view {

class PictureAnimation {
 public:
  // The animation of a file or of bytes in memory; nullptr for a picture of one frame, for a
  // kind that never animates, and for one that does not decode (the still-picture path says why).
  static std::unique_ptr<PictureAnimation> ofFile(const std::string& path);
  static std::unique_ptr<PictureAnimation> ofBytes(const std::string& bytes);
  virtual ~PictureAnimation() = default;

  // The frame due now, at its size for the area (a new image surface), or null with the error set.
  virtual cairo_surface_t* currentFrame(PictureFit fit, int areaWidth, int areaHeight, GError** error) const = 0;
  // Moves on to the frame due now; true when it is another frame than before.
  virtual bool advance() = 0;
  // Milliseconds until the next frame is due; -1 once the last frame stays for good.
  virtual int delayMs() const = 0;
};

// Whether the picture's first bytes (a few KiB) are those of a kind that can hold several frames.
bool mayAnimate(const std::string& head);

// How many first bytes mayAnimate wants to see.
constexpr size_t kAnimationHeadBytes = 4096;

// Whether the local file may hold several frames, by its name and its first bytes.
bool fileMayAnimate(const std::string& path);

}  // namespace lv::campaign_view
