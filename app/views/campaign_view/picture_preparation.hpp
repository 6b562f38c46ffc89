// Pictures decoded before their turn. While a zone shows one item it asks for the picture of
// the next one at the zone's size; a worker thread decodes it, and the result becomes a surface
// where the window's pixels live, so the picture view that draws it first only copies it and a
// transition's first frame waits for no decode. The first pictures of a new campaign are
// prepared the same way while its media download (first_pictures). A few prepared pictures are kept; the oldest
// one not taken goes first. A prepared picture belongs to the bytes it was decoded from: a file
// replaced since is decoded again, and another file of the same bytes (the same medium
// downloaded again under a new name) takes the picture decoded for the first one.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>

#include "views/campaign_view/picture_view.hpp"

namespace lv::campaign_view {

struct PreparedPicture {
  cairo_surface_t* surface = nullptr;  // the caller's reference
  int width = 0;
  int height = 0;
};

// Starts preparing the local file for an area of width x height, unless it is prepared or being
// prepared already: a worker reads it and decodes it unless a picture of the same bytes and size
// is ready. Files that fail the image header test are left to the picture view.
void preparePicture(const std::string& path, PictureFit fit, int width, int height);
// The prepared picture for that file and area, taken out of the store; none when there is none.
// Other views that ask for the same file and area in the same turn of the loop (the zones of one
// frame) share the picture taken.
// A decode of it under way is waited for; one that no worker has started yet is given up (the
// caller decodes the picture itself).
std::optional<PreparedPicture> takePreparedPicture(const std::string& path, PictureFit fit, int width, int height);

// Prepared pictures held, and decodes running.
size_t preparedPictureCount();
size_t picturesBeingPrepared();
void dropPreparedPictures();

}  // namespace lv::campaign_view
