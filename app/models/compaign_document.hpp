// Reading a campaign message that is already decoded: the caller keeps the decoded document,
// which the normalisation of the model reads again.
#pragma once

#include "models/compaign_model.hpp"

namespace lv {

// As campaignModelFromJson, from the decoded text. Throws ContentModelError when its top level
// is not an object or a value has the wrong kind.
CampaignResponsePtr campaignModelFromDocument(const ordered_json& decoded);

}  // namespace lv
