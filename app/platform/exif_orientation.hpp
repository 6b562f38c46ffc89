// The EXIF orientation of a picture (1 to 8: how the stored picture is turned or mirrored to show
// it upright; 5 to 8 swap its sides), read from its metadata alone: nothing of the picture is
// decoded, and only the first bytes of it, where cameras and phones put the tag, are read.
#pragma once

#include <cstddef>
#include <string>

namespace lv {

// 1 (upright) for a picture without the tag, one that is not a JPEG, or what cannot be read.
int exifOrientationOfBytes(const unsigned char* data, std::size_t size);
int exifOrientationOfFile(const std::string& path);

}  // namespace lv
