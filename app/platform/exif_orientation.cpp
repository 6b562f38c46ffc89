#include "platform/exif_orientation.hpp"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <algorithm>
#include <cstdio>

namespace lv {

namespace {

// The metadata segment leads the picture; past this nothing is looked for.
constexpr std::size_t kMetadataLimit = 256 * 1024;
constexpr std::size_t kChunk = 16 * 1024;

// Reads what the loader collected; 1 without an orientation in range.
int orientationOf(ExifLoader* loader) {
  ExifData* data = exif_loader_get_data(loader);
  if (!data) return 1;
  int orientation = 1;
  if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION);
      entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    if (value >= 1 && value <= 8) orientation = value;
  }
  exif_data_unref(data);
  return orientation;
}

}  // namespace

int exifOrientationOfBytes(const unsigned char* data, std::size_t size) {
  ExifLoader* loader = exif_loader_new();
  if (!loader) return 1;
  size = std::min(size, kMetadataLimit);
  // The loader says when it has the segment (or knows there is none): the rest is not looked at.
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(kChunk, size - at);
    if (!exif_loader_write(loader, const_cast<unsigned char*>(data + at), static_cast<unsigned int>(n))) break;
    at += n;
  }
  const int orientation = orientationOf(loader);
  exif_loader_unref(loader);
  return orientation;
}

int exifOrientationOfFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 1;
  ExifLoader* loader = exif_loader_new();
  if (!loader) {
    std::fclose(file);
    return 1;
  }
  unsigned char chunk[kChunk];
  std::size_t read = 0;
  for (std::size_t n; read < kMetadataLimit && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0; read += n)
    if (!exif_loader_write(loader, chunk, static_cast<unsigned int>(n))) break;
  std::fclose(file);
  const int orientation = orientationOf(loader);
  exif_loader_unref(loader);
  return orientation;
}

}  // namespace lv
