// Advertising proof of play: the advertising media types.
#pragma once

#include <optional>
#include <string>

namespace lv {

// "ad", "ad_one", "ad_slot", or beginning "ad/" or "ad_" (any case; none reads as empty).
bool isAdMediaType(const std::optional<std::string>& mediaType);

}  // namespace lv
