#include "core/json_text.hpp"

namespace lv {

std::string encodeJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string encodeJson(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace lv
