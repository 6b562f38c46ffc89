// Classification of a media URL or text by its ending or content.
#pragma once

#include <string>

namespace lv::campaign_view {

// Ends with ".mp4", ".avi", ".mov" or ".mkv" (any case).
bool isVideoFile(const std::string& url);
// Ends with ".jpg", ".jpeg", ".png", ".gif", ".bmp" or ".webp" (any case).
bool isImageFile(const std::string& url);
// Ends with ".html" (exact case).
bool isWebFile(const std::string& url);
// The trimmed text begins "<svg", or the text holds both "<svg" and "</svg>".
bool isSvgContent(const std::string& text);

}  // namespace lv::campaign_view
