#include "views/campaign_view/zone_environment.hpp"

#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_pop.hpp"

namespace lv::campaign_view {

namespace {
std::string nonEmpty(const OptText& first, const OptText& second) {
  if (first && !first->empty()) return *first;
  return second.value_or("");
}
}  // namespace

ZoneEnvironment& ZoneEnvironment::installed() {
  static ZoneEnvironment env;
  return env;
}

void ZoneEnvironment::defaultRecordPlay(const PopPlay& play) { (void)LinuxPop::instance().record(play); }

bool ZoneEnvironment::defaultKioskShowing() { return KioskCampaignService::instance().showing(); }

std::string ZoneEnvironment::defaultAdCreativeUrl(const MediaItem& item) {
  return nonEmpty(item.settings ? item.settings->creative_url : std::nullopt, item.mediaUrl);
}

std::string ZoneEnvironment::defaultAdCreativeName(const MediaItem& item) {
  return nonEmpty(item.settings ? item.settings->creative_name : std::nullopt, item.id);
}

std::string ZoneEnvironment::defaultAdCreativeMediaType(const MediaItem& item) {
  return nonEmpty(item.settings ? item.settings->creative_media_type : std::nullopt, item.mediaType);
}

MediaItemPtr ZoneEnvironment::defaultAdPlaybackMedia(const MediaItemPtr& item) {
  auto copy = std::make_shared<MediaItem>(*item);
  copy->id = item->id.value_or("ad") + "_creative";
  copy->mediaUrl = defaultAdCreativeUrl(*item);
  copy->mediaType = defaultAdCreativeMediaType(*item);
  return copy;
}

}  // namespace lv::campaign_view
