// Media URL rules: clean-up of spoiled links, raw base64 images, stickers and web applications.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/text.hpp"
#include "models/compaign_model.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {

bool hasLinkPrefix(const std::string& t) {
  return startsWith(t, "data:image") || startsWith(t, "http://") || startsWith(t, "https://") ||
         startsWith(t, "file://");
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

bool isCommaOrBlank(char c) { return c == ',' || c == ' '; }

size_t trailingCommasAndBlanks(const std::string& t) {
  size_t end = t.size();
  while (end > 0 && isCommaOrBlank(t[end - 1])) --end;
  return end;
}

// "C:\..." or "c:/...".
bool isDrivePath(const std::string& t) {
  if (t.size() < 3) return false;
  bool letter = (t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z');
  return letter && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

// Nothing for the clean-up below to take out: no quote, and no comma, blank or encoded quote at
// the end. Most addresses are so, and are then taken as they stand.
bool needsNoCleaning(std::string_view t) {
  if (t.find('"') != std::string_view::npos) return false;
  if (!t.empty() && isCommaOrBlank(t.back())) return false;
  return !t.ends_with("%22");
}

}  // namespace

bool MediaItem::isRawBase64ImagePayload(const OptText& value) {
  if (!value) return false;
  std::string t = trim(*value);
  if (t.size() < 80) return false;
  if (hasLinkPrefix(t)) return false;
  if (contains(t, "<svg")) return false;
  if (t.find('\n') != std::string::npos && t.find(' ') != std::string::npos) return false;
  size_t examined = std::min<size_t>(t.size(), 128);
  for (size_t i = 0; i < examined; ++i) {
    if (!isBase64Char(t[i])) return false;
  }
  return true;
}

OptText _cleanMediaUrl(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) {
    std::string_view t = trimmedView(value.get_ref<const std::string&>());
    if (needsNoCleaning(t)) return std::string(t);
  }
  std::string t = trim(textForm(value));
  if (t.empty()) return t;
  if (MediaItem::isRawBase64ImagePayload(t)) return t;
  if (contains(t, "<svg") || (startsWith(t, "<") && contains(t, "</svg>"))) return t;
  std::string out;
  if (t.find('"') == std::string::npos) {
    out = std::move(t);  // the usual address: nothing to take out
  } else {
    out.reserve(t.size());
    for (char c : t) {
      if (c != '"') out.push_back(c);
    }
  }
  // An encoded quote followed by a run of commas and blanks at the end.
  size_t end = trailingCommasAndBlanks(out);
  if (end >= 3 && out.compare(end - 3, 3, "%22") == 0) out.erase(end - 3);
  // One more encoded quote at the end.
  if (endsWith(out, "%22")) out.erase(out.size() - 3);
  out.erase(trailingCommasAndBlanks(out));
  return out;
}

std::string _mimeFromKind(const OptText& kind) {
  std::string k = toLower(kind.value_or(""));
  if (contains(k, "jpeg") || contains(k, "jpg")) return "image/jpeg";
  if (contains(k, "gif")) return "image/gif";
  if (contains(k, "webp")) return "image/webp";
  return "image/png";
}

OptText MediaItem::normalizeImageMediaUrl(OptText url, const OptText& kind) {
  if (!url || url->empty()) return url;
  // The usual address, a link without blanks around it, stays as it came.
  if (std::string_view whole(*url); trimmedView(whole).size() == whole.size() && hasLinkPrefix(*url)) return url;
  std::string t = trim(*url);
  if (hasLinkPrefix(t) || isDrivePath(t)) return t;
  if (isRawBase64ImagePayload(t)) return "data:" + _mimeFromKind(kind) + ";base64," + t;
  return t;
}

bool MediaItem::looksLikeSticker(const MediaItem& item) {
  std::string type = toLower(item.mediaType.value_or(""));
  if (type == "shape") return false;
  if (type == "sticker" || type == "image/svg+xml") return true;
  if (item.settings && endsWith(item.settings->remoteSrc.value_or(""), ".svg")) return true;
  return item.settings && contains(toLower(item.settings->kind.value_or("")), "sticker");
}

bool mediaItemIsWebAppIframe(const MediaItem& item) {
  std::string kind = item.settings ? toLower(item.settings->kind.value_or("")) : "";
  return contains(kind, "web-app") || contains(kind, "web_app");
}

std::string mediaItemWebAppInstanceUrl(const MediaItem& item) {
  return normalizeRemoteWebUrl(item.mediaUrl, item.settings ? item.settings->iframeSrc : std::nullopt);
}

std::string normalizeRemoteWebUrl(const OptText& url, const OptText& iframeSrc) {
  std::string chosen = iframeSrc ? trim(*iframeSrc) : "";
  if (chosen.empty()) chosen = trim(url.value_or(""));
  if (chosen.empty()) return "";
  return _resolveAbsoluteWebUrl(chosen);
}

std::string _resolveAbsoluteWebUrl(const std::string& text) {
  if (startsWith(text, "http://") || startsWith(text, "https://")) return text;
  const std::string base = apiBaseUrl();
  if (startsWith(text, "/")) {
    size_t scheme = base.find("://");
    size_t pathStart = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return base.substr(0, pathStart) + text;
  }
  return endsWith(base, "/") ? base + text : base + "/" + text;
}

}  // namespace lv
