// Reading a campaign message that is already decoded: the caller keeps the decoded document,
// which the normalisation of the model reads again.
#pragma once

#include <string>

#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"

namespace lv {

// As campaignModelFromJson, from the decoded text. Throws ContentModelError when its top level
// is not an object or a value has the wrong kind.
CampaignResponsePtr campaignModelFromDocument(const ordered_json& decoded);

// A decoded campaign message, and whether its text nests within kMaxMessageDepth, noted while it
// was decoded: the model and its compositions then read it without walking it again to check.
struct CampaignDocument {
  ordered_json value;
  bool withinDepthBound = false;
};
// Decodes as ordered_json::parse does, and throws what it throws on a text that is not JSON.
CampaignDocument decodeCampaignDocument(const std::string& text);
CampaignResponsePtr campaignModelFromDocument(const CampaignDocument& document);
MessageCompositions readMessageCompositions(const CampaignDocument& document);

}  // namespace lv
