// libFuzzer target: campaign messages through the reader, the normalisation and the play-time
// look-ups (advertising slots and their proof-of-play reports included). Wrong kinds may fail a message with ContentModelError; nothing else may escape, and
// nothing may crash, leak or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "models/compaign_ads.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "services/content_resend.hpp"
#include "utils/media_items.hpp"

namespace {

void visit(const lv::ZoneList& zones, const lv::CampaignList& campaigns, int depth) {
  if (depth > 40) return;
  for (const lv::ZonePtr& zone : zones) {
    if (!zone || !zone->mediaItems) continue;
    lv::sameMediaItems(*zone->mediaItems, *zone->mediaItems);
    for (const lv::MediaItemPtr& item : *zone->mediaItems) {
      lv::MediaItemPtr resolved = lv::resolveCompositionMediaItem(item, campaigns);
      lv::findLinkedCompositionCampaign(*item, campaigns);
      lv::mediaItemWebAppInstanceUrl(*item);
      lv::MediaItem::looksLikeSticker(*item);
      lv::MediaItemAdExtensions::playbackMedia(item);
      lv::shouldPlayMediaForSchedule(*item, [](const lv::RestrictionList&) { return true; });
      lv::describeAdSlotFlightSchedule(*item);
      lv::AdProofOfPlayContext context{.status = "completed"};
      lv::ordered_json proof = lv::MediaItemAdExtensions::toProofOfPlayRequest(*item, context).toJson();
      lv::AdProofOfPlayRequest::fromJson(proof);
      if (item->zones) visit(*item->zones, campaigns, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    lv::CampaignResponsePtr parsed = lv::campaignModelFromJson(text);
    lv::ordered_json message = lv::ordered_json::parse(text);
    lv::CampaignResponsePtr normalized = lv::normalizeCampaignResponse(parsed, message);
    normalized->toJson().dump();
    lv::sameContent(text, message);
    if (normalized->data && normalized->data->playerCampaigns) {
      const lv::CampaignList& campaigns = *normalized->data->playerCampaigns;
      for (const lv::CampaignPtr& c : campaigns) {
        c->isCompositionLayout();
        if (c->zones) visit(*c->zones, campaigns, 0);
      }
    }
  } catch (const lv::ContentModelError&) {
  }
  lv::setGlobalCompositionCampaigns({});
  return 0;
}
