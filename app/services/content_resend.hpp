// Whether a content message that the CMS marked as re-sent carries the content already stored.
#pragma once

#include <string>

#include "core/json.hpp"

namespace lv {

// `stored` is the JSON text of the stored content message. True when its "action" equals the
// message's and the two "data" values encode alike with object keys sorted (list order counts,
// 1 and 1.0 differ). Every other key of the envelope is ignored. Never throws: any failure
// answers false.
bool sameContent(const std::string& stored, const ordered_json& message);

// The value with every object's keys sorted by UTF-16 code units, at any depth.
ordered_json _canonical(const ordered_json& value);

}  // namespace lv
