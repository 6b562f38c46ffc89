#include "views/campaign_view/image_source.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/compaign_model.hpp"
#include "views/campaign_view/base64_bytes.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

std::optional<std::string> _decodeBase64Image(const std::string& text) {
  std::string t = trim(text);
  if (startsWith(t, "data:image")) {
    size_t comma = t.find(',');
    if (comma == std::string::npos) return std::nullopt;
    t = t.substr(comma + 1);
  }
  return decodeBase64Strict(withoutWhitespace(t));
}

ImagePlan planImageSource(const std::string& source) {
  const std::string kind = contains(source, "jpeg") ? "image/jpeg" : "image/png";
  const std::string normalized = MediaItem::normalizeImageMediaUrl(source, kind).value_or("");
  if (startsWith(source, "data:image") || MediaItem::isRawBase64ImagePayload(source)) {
    if (auto bytes = _decodeBase64Image(normalized)) return ImagePlan{ImageRoute::memory, "", std::move(*bytes)};
  }
  if (startsWith(source, "http://") || startsWith(source, "https://")) return ImagePlan{ImageRoute::network, source, ""};
  return ImagePlan{ImageRoute::file, source, ""};
}

bool _looksLikeValidImageFile(const std::string& path) {
  const long long length = fileSize(path);
  if (length < 12) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    zonePrint("[ERROR] ImageWidget - failed to validate file header: " + std::string(std::strerror(errno)));
    return false;
  }
  unsigned char head[16];
  size_t got = std::fread(head, 1, sizeof head, f);
  bool readError = std::ferror(f);
  std::fclose(f);
  if (readError) {
    zonePrint("[ERROR] ImageWidget - failed to validate file header: read error");
    return false;
  }
  if (got < 12) return false;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    const uint32_t size = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    const long long declared = static_cast<long long>(size) + 8;
    if (declared != length) {
      zonePrint("[ERROR] ImageWidget - WEBP RIFF size mismatch (declared=" + std::to_string(declared) +
                ", actual=" + std::to_string(length) + ") for " + path);
      return false;
    }
  }
  // PNG, JPEG, GIF and BMP signatures pass, and so does anything else of this size.
  return true;
}

}  // namespace lv::campaign_view
