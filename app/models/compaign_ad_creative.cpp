// The creative of an advertising slot: what plays, under which name and media type.
#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/compaign_ads.hpp"

namespace lv {

namespace {

// The media URL when it names an existing local file: the copy the media download made.
OptText downloadedCopy(const MediaItem& item) {
  if (!item.mediaUrl || !startsWith(*item.mediaUrl, "/")) return std::nullopt;
  if (!fileExists(*item.mediaUrl)) return std::nullopt;
  return item.mediaUrl;
}

// The address the creative is known by (its remote one when there is one): its name and its
// type come from here, not from the name of the downloaded copy.
std::string creativeAddress(const MediaItem& item) {
  std::string remote = MediaItemAdExtensions::adRemoteCreativeUrl(item);
  return remote.empty() ? item.mediaUrl.value_or("") : remote;
}

}  // namespace

std::string MediaItemAdExtensions::adCreativeUrl(const MediaItem& item) {
  if (OptText local = downloadedCopy(item)) return *local;
  return creativeAddress(item);
}

std::string MediaItemAdExtensions::adCreativeName(const MediaItem& item) {
  if (item.settings && item.settings->creative_name) return *item.settings->creative_name;
  std::string url = creativeAddress(item);
  size_t slash = url.rfind('/');
  std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
  return last.substr(0, last.find('?'));
}

std::string MediaItemAdExtensions::adCreativeMediaType(const MediaItem& item) {
  const Settings* s = item.settings.get();
  OptText declared = s ? (s->creative_media_type ? s->creative_media_type : s->kind) : std::nullopt;
  if (declared && !declared->empty() && !isAdMediaType(declared)) return *declared;

  const std::string path = toLower(urlForReport(creativeAddress(item)));
  for (const char* ending : {".mp4", ".mov"})
    if (endsWith(path, ending)) return "video/mp4";
  if (endsWith(path, ".webm")) return "video/webm";
  for (const char* ending : {".jpg", ".jpeg", ".png", ".gif", ".webp"})
    if (endsWith(path, ending)) return "image/jpeg";

  const std::string own = item.mediaType.value_or("");
  if (!own.empty() && !isAdMediaType(own)) return own;
  return "image/jpeg";
}

MediaItemPtr MediaItemAdExtensions::playbackMedia(const MediaItemPtr& item) {
  if (!item || !isAd(*item)) return item;
  auto creative = std::make_shared<MediaItem>();
  creative->settings = item->settings;
  creative->schedule = item->schedule;
  creative->zones = item->zones;
  creative->canvas = item->canvas;
  creative->mediaType = adCreativeMediaType(*item);
  creative->mediaUrl = adCreativeUrl(*item);
  creative->id = item->id.value_or("ad") + "_creative";
  return creative;
}

}  // namespace lv
