// The JSON text of a value that leaves the player: published, stored, sent or written down.
// Texts inside a value may hold bytes that are not UTF-8 (file names, addresses decoded from
// percent escapes, helper output); each such byte is written as U+FFFD, so encoding never fails
// and a failure can always be reported.
#pragma once

#include <string>

#include "core/json.hpp"

namespace lv {

std::string encodeJson(const json& value);
std::string encodeJson(const ordered_json& value);

}  // namespace lv
