// The advertising proof-of-play report of a media item.
#include "models/compaign_ads.hpp"

namespace lv {

AdProofOfPlayRequest MediaItemAdExtensions::toProofOfPlayRequest(const MediaItem& item,
                                                                 const AdProofOfPlayContext& context) {
  static const Settings kNone;
  const Settings& s = item.settings ? *item.settings : kNone;
  AdProofOfPlayRequest r;
  r.player_code = context.playerCode;
  r.ad_campaign_id = s.ad_campaign_id.value_or("");
  r.campaign_id = context.campaignId;
  r.ad_campaign_item_id = s.ad_campaign_item_id ? *s.ad_campaign_item_id : item.id.value_or("");
  r.content_id = s.content_id.value_or("");
  r.slot_timeline_id = s.slot_timeline_id.value_or("");
  r.ad_zone_id = s.ad_zone_id.value_or("");
  r.zone_id = context.zoneId;
  r.zone_name = s.zone_name ? *s.zone_name : "Zone " + std::to_string(context.zoneId);
  r.creative_name = adCreativeName(item);
  r.creative_url = adRemoteCreativeUrl(item);
  r.media_type = adCreativeMediaType(item);
  r.status = context.status;
  r.duration_seconds = s.duration && *s.duration >= 1 ? *s.duration : 0;
  r.completion_percent = context.completionPercent ? *context.completionPercent : (context.status == "completed" ? 100 : 0);
  r.played_at = formatProofOfPlayPlayedAt();
  r.error_message = context.errorMessage;
  return r;
}

}  // namespace lv
