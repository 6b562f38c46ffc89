// What a campaign's download fetches: the walk over its zones that collects, in visiting order,
// every item with a source to fetch (compositions and nested campaigns walked into; web
// applications, HTML, text, shapes and inline SVG shown as they are). A pure reading of the
// items, so the intake may make it on the worker that reads a large message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/compaign_model.hpp"

namespace lv {

// The campaigns of a response; an empty list when it or its data is absent.
const CampaignList& campaignListOf(const CampaignResponsePtr& response);

// The item's media type, compared in place without regard to ASCII case.
bool hasType(const MediaItem& item, std::string_view type);
// Shown as it is and never fetched.
bool shownWithoutDownload(const MediaItem& item);
// Walked into rather than fetched: a campaign or composition item, or one with zones of its own.
bool isNestedCampaignMediaItem(const MediaItem& item);
// The address the collection looks at.
std::string collectionUrlOf(const MediaItem& item);

// The items of the campaigns to fetch, depth first.
MediaItemList collectCampaignMedia(const CampaignList& campaigns);

}  // namespace lv
