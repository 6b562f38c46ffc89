#include "models/ad_proof_of_play_model.hpp"

#include "core/text.hpp"

namespace lv {

bool isAdMediaType(const std::optional<std::string>& mediaType) {
  std::string t = toLower(mediaType.value_or(""));
  return t == "ad" || t == "ad_one" || t == "ad_slot" || startsWith(t, "ad/") || startsWith(t, "ad_");
}

}  // namespace lv
