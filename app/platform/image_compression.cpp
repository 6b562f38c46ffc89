#include "platform/image_compression.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {
void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::optional<CompressedImage> encode(GdkPixbuf* decoded, const JpegOptions& options, std::string* error) {
  int width = gdk_pixbuf_get_width(decoded);
  int height = gdk_pixbuf_get_height(decoded);
  double scale = 1.0;
  if (options.maxWidth > 0 && width > options.maxWidth) scale = std::min(scale, double(options.maxWidth) / width);
  if (options.maxHeight > 0 && height > options.maxHeight) scale = std::min(scale, double(options.maxHeight) / height);
  int targetWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
  int targetHeight = std::max(1, static_cast<int>(std::lround(height * scale)));

  GdkPixbuf* ready = nullptr;
  if (gdk_pixbuf_get_has_alpha(decoded)) {
    // JPEG has no transparency: what is see-through becomes white.
    ready = gdk_pixbuf_composite_color_simple(decoded, targetWidth, targetHeight, GDK_INTERP_BILINEAR, 255, 8,
                                              0xffffffu, 0xffffffu);
  } else if (targetWidth != width || targetHeight != height) {
    ready = gdk_pixbuf_scale_simple(decoded, targetWidth, targetHeight, GDK_INTERP_BILINEAR);
  } else {
    ready = GDK_PIXBUF(g_object_ref(decoded));
  }
  if (!ready) {
    setError(error, "out of memory while scaling the image");
    return std::nullopt;
  }
  std::string quality = std::to_string(std::clamp(options.quality, 0, 100));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* gerror = nullptr;
  bool ok = gdk_pixbuf_save_to_buffer(ready, &buffer, &size, "jpeg", &gerror, "quality", quality.c_str(), nullptr);
  g_object_unref(ready);
  if (!ok) {
    setError(error, gerror ? gerror->message : "JPEG encoding failed");
    if (gerror) g_error_free(gerror);
    return std::nullopt;
  }
  CompressedImage out{std::string(buffer, size), targetWidth, targetHeight};
  g_free(buffer);
  return out;
}
}  // namespace

void noteRowsDecoded(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
  int* rows = static_cast<int*>(data);
  *rows = std::max(*rows, y + height);
}

std::optional<DecodedImage> DecodedImage::decode(const std::string& encoded, std::string* error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  int rowsDecoded = 0;
  g_signal_connect(loader, "area-updated", G_CALLBACK(noteRowsDecoded), &rowsDecoded);
  GError* gerror = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(encoded.data()), encoded.size(), &gerror);
  ok = gdk_pixbuf_loader_close(loader, ok ? &gerror : nullptr) && ok;
  GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<DecodedImage> out;
  if (decoded && rowsDecoded < gdk_pixbuf_get_height(decoded)) {
    // Some decoders take a cut-off file without complaint and leave the rest of the picture empty.
    setError(error, "the image data ends early");
  } else if (decoded) {
    out.emplace(DecodedImage(g_object_ref(decoded)));
  } else {
    setError(error, gerror ? gerror->message : "the image cannot be decoded");
  }
  if (gerror) g_error_free(gerror);
  g_object_unref(loader);
  return out;
}

DecodedImage::DecodedImage(DecodedImage&& other) noexcept : pixbuf_(other.pixbuf_) { other.pixbuf_ = nullptr; }
DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
  if (this != &other) {
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = other.pixbuf_;
    other.pixbuf_ = nullptr;
  }
  return *this;
}
DecodedImage::~DecodedImage() {
  if (pixbuf_) g_object_unref(pixbuf_);
}
int DecodedImage::width() const { return gdk_pixbuf_get_width(static_cast<GdkPixbuf*>(pixbuf_)); }
int DecodedImage::height() const { return gdk_pixbuf_get_height(static_cast<GdkPixbuf*>(pixbuf_)); }
std::optional<CompressedImage> DecodedImage::toJpeg(const JpegOptions& options, std::string* error) const {
  return encode(static_cast<GdkPixbuf*>(pixbuf_), options, error);
}

std::optional<CompressedImage> compressImageToJpeg(const std::string& encoded, const JpegOptions& options,
                                                   std::string* error) {
  std::optional<DecodedImage> decoded = DecodedImage::decode(encoded, error);
  if (!decoded) return std::nullopt;
  return decoded->toJpeg(options, error);
}

std::optional<CompressedImage> compressImageFileToJpeg(const std::string& path, const JpegOptions& options,
                                                       std::string* error) {
  GError* gerror = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &gerror);
  if (!decoded) {
    setError(error, gerror ? gerror->message : "the image cannot be decoded");
    if (gerror) g_error_free(gerror);
    return std::nullopt;
  }
  auto out = encode(decoded, options, error);
  g_object_unref(decoded);
  return out;
}

}  // namespace lv
