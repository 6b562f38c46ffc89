// The composition registry and the normalisation of a parsed campaign message: every
// composition found anywhere in the message is registered process-wide; player campaigns get
// the zones of their registered composition when those are richer; standalone compositions
// missing from the player list are appended; composition items (and content items that refer
// to a composition) are filled with the zones of the composition they refer to.
//
// Records are shared, never copied: where nothing changes, the same campaign, zone and item
// objects come back, and the registry holds the same objects as the normalised response.
#pragma once

#include "models/compaign_model.hpp"

namespace lv {

// The registry: the composition campaigns of the last normalised message (empty at start).
const CampaignList& globalCompositionCampaigns();
void setGlobalCompositionCampaigns(const CampaignList& campaigns);

// The composition campaigns that a message (the raw decoded message) carries anywhere in its
// "data", and those of them given as standalone lists. A pure function of the message, so a large
// one is read off the main loop. Throws ContentModelError when a composition found in the message
// has a value of the wrong kind.
struct MessageCompositions {
  bool dataIsObject = false;
  CampaignList collected;
  CampaignList standalone;
};
MessageCompositions readMessageCompositions(const ordered_json& message);

// Normalises `response`, parsed from the message whose compositions are given: registers them
// and completes the player's campaigns from them. Returns `response` itself when the message's
// "data" is not an object (the registry then stays as it was).
CampaignResponsePtr normalizeCampaignResponse(const CampaignResponsePtr& response,
                                              const MessageCompositions& compositions);
// Both steps at once, for `response` parsed from `message`.
CampaignResponsePtr normalizeCampaignResponse(const CampaignResponsePtr& response, const ordered_json& message);

// The composition campaign a media item refers to, searched in the registry and then in
// `campaigns`; nullptr when none.
CampaignPtr findLinkedCompositionCampaign(const MediaItem& item, const CampaignList& campaigns);
// For a composition item: a new item with the better of its own and its linked composition's
// zones; otherwise (or when no zones are found) the item itself. Resolves one level only.
MediaItemPtr resolveCompositionMediaItem(const MediaItemPtr& item, const CampaignList& campaigns);

// The most media items that filling composition items may add to one normalised message,
// counted as a walk of the result sees them: a composition shown in two places counts twice, and
// an item inside nested compositions counts once, not again for every composition around it.
// Beyond it composition items keep the zones they had and one "[Composition] " line is printed.
inline constexpr size_t kMaxExpandedCompositionItems = 20000;

// Steps of the normalisation (exposed for tests).
void _collectCompositionCampaignsFromJson(const ordered_json& value, CampaignList& out);
bool _isCompositionCampaignMap(const ordered_json& map);
CampaignPtr _campaignFromCompositionMediaMap(const ordered_json& map);
CampaignList _dedupeCampaignsById(const CampaignList& campaigns);
CampaignList _hydratePlayerCampaignsFromCompositions(const CampaignList& campaigns, const CampaignList& registry);
CampaignPtr _findRegisteredCompositionForCampaign(const Campaign& campaign, const CampaignList& registry);
bool _compositionCampaignIdsMatch(const OptText& a, const OptText& b);
size_t _campaignZoneCount(const Campaign& campaign);
CampaignList _appendMissingStandaloneCompositions(const CampaignList& campaigns, const CampaignList& standalone);
bool _isCompositionRepresentedInPlayerList(const Campaign& composition, const CampaignList& campaigns);
CampaignList _mergeCompositionPlaceholders(const CampaignList& campaigns);

}  // namespace lv
