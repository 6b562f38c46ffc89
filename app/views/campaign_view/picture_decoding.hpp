// Decoding a raster picture at the size it is shown at: the decoders and the size rules that
// picture views and the decoding ahead of a picture's turn share.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "views/campaign_view/picture_view.hpp"

namespace lv::campaign_view {

// The size of a width x height picture inside an area, per the fit.
void pictureTargetSize(PictureFit fit, int width, int height, int areaWidth, int areaHeight, int* outW, int* outH);

// A new pixbuf for an area of areaWidth x areaHeight, or null with the error set. Safe to call
// from a worker thread.
GdkPixbuf* decodePictureFile(const std::string& path, PictureFit fit, int areaWidth, int areaHeight, GError** error);
GdkPixbuf* decodePictureBytes(const std::string& bytes, PictureFit fit, int areaWidth, int areaHeight, GError** error);

}  // namespace lv::campaign_view
