// Image compression over gdk-pixbuf: decode a common format (PNG, JPEG, GIF, BMP, WebP...),
// scale it down to fit a box with its aspect ratio kept, encode JPEG at a quality.
#pragma once

#include <optional>
#include <string>

namespace lv {

struct JpegOptions {
  int maxWidth = 0;   // 0: no limit
  int maxHeight = 0;  // 0: no limit
  int quality = 85;   // 0..100 (clamped)
};

struct CompressedImage {
  std::string jpeg;  // the encoded bytes
  int width = 0;
  int height = 0;
};

// A decoded picture that can be encoded several times (at falling qualities, say).
class DecodedImage {
 public:
  // nullopt when the bytes cannot be decoded; error says why.
  static std::optional<DecodedImage> decode(const std::string& encoded, std::string* error = nullptr);
  DecodedImage(DecodedImage&& other) noexcept;
  DecodedImage& operator=(DecodedImage&& other) noexcept;
  DecodedImage(const DecodedImage&) = delete;
  DecodedImage& operator=(const DecodedImage&) = delete;
  ~DecodedImage();
  int width() const;
  int height() const;
  std::optional<CompressedImage> toJpeg(const JpegOptions& options, std::string* error = nullptr) const;

 private:
  explicit DecodedImage(void* pixbuf) : pixbuf_(pixbuf) {}
  void* pixbuf_ = nullptr;  // GdkPixbuf*
};

// nullopt when the bytes (or the file) cannot be decoded or encoded; error says why.
std::optional<CompressedImage> compressImageToJpeg(const std::string& encoded, const JpegOptions& options,
                                                   std::string* error = nullptr);
std::optional<CompressedImage> compressImageFileToJpeg(const std::string& path, const JpegOptions& options,
                                                       std::string* error = nullptr);

}  // namespace lv
