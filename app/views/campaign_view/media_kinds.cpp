#include "views/campaign_view/media_kinds.hpp"

#include <initializer_list>

#include "core/text.hpp"

namespace lv::campaign_view {

namespace {
bool endsWithAny(const std::string& text, std::initializer_list<const char*> endings) {
  for (const char* e : endings)
    if (endsWith(text, e)) return true;
  return false;
}
}  // namespace

bool isVideoFile(const std::string& url) { return endsWithAny(toLower(url), {".mp4", ".avi", ".mov", ".mkv"}); }

bool isImageFile(const std::string& url) {
  return endsWithAny(toLower(url), {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp"});
}

bool isWebFile(const std::string& url) { return endsWith(url, ".html"); }

bool isSvgContent(const std::string& text) {
  return startsWith(trim(text), "<svg") || (contains(text, "<svg") && contains(text, "</svg>"));
}

}  // namespace lv::campaign_view
