#include "utils/outside_json.hpp"

#include "utils/debug_log.hpp"

namespace lv {

std::optional<json> acceptOutsideJson(std::string_view text, const std::string& tag, const std::string& what) {
  std::string why;
  std::optional<json> value = parseJson(text, &why);
  if (!value) (void)debugLog(tag, what + " refused: " + why);
  return value;
}

std::optional<json> acceptOutsideReading(JsonReading& reading, const std::string& tag, const std::string& what) {
  if (!reading.value) {
    (void)debugLog(tag, what + " refused: " + describeError(reading.refusal));
    return std::nullopt;
  }
  std::optional<json> value = std::move(reading.value);
  reading.value.reset();
  return value;
}

}  // namespace lv
