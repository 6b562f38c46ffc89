// Decoding a raster picture at the size it is shown at: the decoders and the size rules that
// picture views and the decoding ahead of a picture's turn share.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <string>

#include "views/campaign_view/picture_view.hpp"

namespace lv::campaign_view {

// The size of a width x height picture inside an area, per the fit.
void pictureTargetSize(PictureFit fit, int width, int height, int areaWidth, int areaHeight, int* outW, int* outH);

// The picture for an area of areaWidth x areaHeight as a new image surface in the pixel layout
// the screen's surfaces take (premultiplied), or null with the error set. A picture that is
// shown larger than it is decodes at its own size and is then enlarged; one shown smaller is
// decoded at the size shown (the JPEG decoder reduces while it decodes). Safe to call from a
// worker thread (no toolkit call).
cairo_surface_t* decodePictureFile(const std::string& path, PictureFit fit, int areaWidth, int areaHeight,
                                   GError** error);
cairo_surface_t* decodePictureBytes(const std::string& bytes, PictureFit fit, int areaWidth, int areaHeight,
                                    GError** error);

// A picture already decoded (a frame of an animation) at its size for the area, as above.
cairo_surface_t* pictureSurfaceForArea(GdkPixbuf* pixbuf, PictureFit fit, int areaWidth, int areaHeight,
                                       GError** error);

// An image surface (a frame an animation composed) at its size for the area, as above.
cairo_surface_t* imageSurfaceForArea(cairo_surface_t* image, PictureFit fit, int areaWidth, int areaHeight,
                                     GError** error);
// The pixbuf's pixels as a new image surface of the same size, alpha premultiplied.
cairo_surface_t* imageSurfaceOfPixbuf(const GdkPixbuf* pixbuf);

// A copy of the image where the window's pixels live (the screen's root window when window is
// null), so drawing it into a window is a copy. Main thread only.
cairo_surface_t* screenCopyOf(cairo_surface_t* image, GdkWindow* window);

}  // namespace lv::campaign_view
