#include "views/campaign_view/picture_decoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/exif_orientation.hpp"
#include "platform/pixbuf_loading.hpp"

namespace lv::campaign_view {

namespace {
// One colour channel times alpha, rounded, as cairo keeps it.
inline uint32_t premultiplied(uint32_t channel, uint32_t alpha) {
  const uint32_t t = channel * alpha + 0x80;
  return (t + (t >> 8)) >> 8;
}

// The pixbuf's pixels as a new image surface of the same size (alpha premultiplied).
cairo_surface_t* imageSurfaceOf(const GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  cairo_surface_t* image = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return image;
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < h; ++y) {
    const guchar* in = pixels + static_cast<size_t>(y) * rowstride;
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    if (!alpha) {
      for (int x = 0; x < w; ++x, in += channels) out[x] = 0xff000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    } else {
      for (int x = 0; x < w; ++x, in += channels) {
        const uint32_t a = in[3];
        out[x] = a << 24 | premultiplied(in[0], a) << 16 | premultiplied(in[1], a) << 8 | premultiplied(in[2], a);
      }
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

// The image stretched to exactly width x height. Enlarging samples between neighbouring pixels;
// reducing averages the pixels each target pixel covers. The edges repeat their own pixels, so
// no dark seam comes in from outside the picture.
cairo_surface_t* resized(cairo_surface_t* image, int width, int height) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (w == width && h == height) return cairo_surface_reference(image);
  cairo_surface_t* out = cairo_image_surface_create(cairo_image_surface_get_format(image), width, height);
  cairo_t* c = cairo_create(out);
  cairo_scale(c, static_cast<double>(width) / w, static_cast<double>(height) / h);
  cairo_set_source_surface(c, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  return out;
}

// The image at width x height; null with the error set when cairo could not make it (out of
// memory).
cairo_surface_t* imageAtSize(cairo_surface_t* image, int width, int height, GError** error) {
  cairo_surface_t* out = resized(image, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        cairo_status_to_string(cairo_surface_status(out)));
    cairo_surface_destroy(out);
    return nullptr;
  }
  return out;
}

// The pixbuf at width x height as an image surface, or null as above.
cairo_surface_t* surfaceAtSize(GdkPixbuf* pixbuf, int width, int height, GError** error) {
  cairo_surface_t* image = imageSurfaceOf(pixbuf);
  cairo_surface_t* out = imageAtSize(image, width, height, error);
  cairo_surface_destroy(image);
  return out;
}

// Enlarging is left to the surface step: the decoders' own enlarging is several times slower.
bool enlarges(int width, int height, int targetW, int targetH) { return targetW >= width && targetH >= height; }

// Camera and phone pictures are stored as the sensor saw them, with the turn that shows them
// upright in their EXIF orientation (1 to 8; 5 to 8 swap width and height), so the size to
// decode at is chosen for the upright picture. The tag is read from the metadata alone: a
// picture loader would allocate (and clear) the whole picture before it tells the tag, 1.2 GB
// for a print-size photo. Where the tag is missed, the decoded picture still carries it.
bool swapsSides(int orientation) { return orientation >= 5; }

// The decoded picture turned upright, at its size for the area. width x height: the stored
// picture's full size, before any turn; none (0): it is shown at the size it was decoded at.
cairo_surface_t* uprightSurface(GdkPixbuf* decoded, int width, int height, PictureFit fit, int areaWidth,
                                int areaHeight, GError** error) {
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(decoded);
  if (!upright) upright = GDK_PIXBUF(g_object_ref(decoded));
  int w = gdk_pixbuf_get_width(upright), h = gdk_pixbuf_get_height(upright);
  if (width > 0 && height > 0) {
    // Whether it turned is read from the picture itself: the early look may have missed the tag.
    if (w != gdk_pixbuf_get_width(decoded)) std::swap(width, height);
    pictureTargetSize(fit, width, height, areaWidth, areaHeight, &w, &h);
  }
  cairo_surface_t* out = surfaceAtSize(upright, w, h, error);
  g_object_unref(upright);
  return out;
}

struct SizeRequest {
  PictureFit fit;
  int areaWidth, areaHeight;
  bool swapped;  // the stored picture lies on its side
  int width = 0, height = 0;  // the stored picture's size
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* r = static_cast<SizeRequest*>(data);
  r->width = width;
  r->height = height;
  int w = 0, h = 0;
  if (r->swapped) {
    pictureTargetSize(r->fit, height, width, r->areaWidth, r->areaHeight, &h, &w);
  } else {
    pictureTargetSize(r->fit, width, height, r->areaWidth, r->areaHeight, &w, &h);
  }
  if (!enlarges(width, height, w, h)) gdk_pixbuf_loader_set_size(loader, w, h);
}
}  // namespace

void pictureTargetSize(PictureFit fit, int width, int height, int areaWidth, int areaHeight, int* outW, int* outH) {
  if (fit == PictureFit::fill || width < 1 || height < 1) {
    *outW = areaWidth;
    *outH = areaHeight;
    return;
  }
  const double across = double(areaWidth) / width, down = double(areaHeight) / height;
  const double scale = fit == PictureFit::cover ? std::max(across, down) : std::min(across, down);
  *outW = std::max(1, int(std::lround(width * scale)));
  *outH = std::max(1, int(std::lround(height * scale)));
}

cairo_surface_t* pictureSurfaceForArea(GdkPixbuf* pixbuf, PictureFit fit, int areaWidth, int areaHeight,
                                       GError** error) {
  int w = 0, h = 0;
  pictureTargetSize(fit, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), areaWidth, areaHeight, &w, &h);
  return surfaceAtSize(pixbuf, w, h, error);
}

cairo_surface_t* imageSurfaceForArea(cairo_surface_t* image, PictureFit fit, int areaWidth, int areaHeight,
                                     GError** error) {
  int w = 0, h = 0;
  pictureTargetSize(fit, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image), areaWidth,
                    areaHeight, &w, &h);
  return imageAtSize(image, w, h, error);
}

cairo_surface_t* imageSurfaceOfPixbuf(const GdkPixbuf* pixbuf) { return imageSurfaceOf(pixbuf); }

cairo_surface_t* decodePictureBytes(const std::string& bytes, PictureFit fit, int areaWidth, int areaHeight,
                                    GError** error) {
  SizeRequest request{fit, areaWidth, areaHeight, swapsSides(exifOrientationOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &request);
  bool ok = writeToPixbufLoader(loader, bytes, error);
  ok = gdk_pixbuf_loader_close(loader, ok ? error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  cairo_surface_t* out = nullptr;
  if (pixbuf) out = uprightSurface(pixbuf, request.width, request.height, fit, areaWidth, areaHeight, error);
  if (!out && error && !*error) g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no picture");
  g_object_unref(loader);
  return out;
}

cairo_surface_t* decodePictureFile(const std::string& path, PictureFit fit, int areaWidth, int areaHeight,
                                   GError** error) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
    // Unknown to the loaders or unreadable: let the decoder say why (or show what it makes of it).
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), error);
    if (!pixbuf) return nullptr;
    cairo_surface_t* out = uprightSurface(pixbuf, 0, 0, fit, areaWidth, areaHeight, error);
    g_object_unref(pixbuf);
    return out;
  }
  int w = 0, h = 0;
  if (swapsSides(exifOrientationOfFile(path))) {
    pictureTargetSize(fit, height, width, areaWidth, areaHeight, &h, &w);
  } else {
    pictureTargetSize(fit, width, height, areaWidth, areaHeight, &w, &h);
  }
  GdkPixbuf* pixbuf = enlarges(width, height, w, h) ? gdk_pixbuf_new_from_file(path.c_str(), error)
                                                    : gdk_pixbuf_new_from_file_at_scale(path.c_str(), w, h, FALSE, error);
  if (!pixbuf) return nullptr;
  cairo_surface_t* out = uprightSurface(pixbuf, width, height, fit, areaWidth, areaHeight, error);
  g_object_unref(pixbuf);
  return out;
}

cairo_surface_t* screenCopyOf(cairo_surface_t* image, GdkWindow* window) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (!window) {
    GdkScreen* screen = gdk_screen_get_default();
    window = screen ? gdk_screen_get_root_window(screen) : nullptr;
  }
  const cairo_content_t content = cairo_surface_get_content(image);
  cairo_surface_t* copy = window ? gdk_window_create_similar_surface(window, content, w, h)
                                 : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // cairo sends the pixels through a block of its shared-memory pool and hands a block out again
  // only once it knows the X server has read it. Waiting for the server before and after the
  // copy lets each picture reuse the block of the one before: otherwise a picture prepared while
  // a transition draws takes a fresh block, whose first touch holds that frame up 20-30 ms.
  if (window) gdk_display_sync(gdk_window_get_display(window));
  cairo_t* c = cairo_create(copy);
  cairo_set_source_surface(c, image, 0, 0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_flush(copy);
  if (window) gdk_display_sync(gdk_window_get_display(window));
  return copy;
}

}  // namespace lv::campaign_view
