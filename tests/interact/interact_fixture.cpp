#include "interact/interact_fixture.hpp"

namespace interact {

json item(const std::string& id, const std::string& type, json extra, json trigger) {
  trigger["trigger_type"] = type;
  json out = {{"id", id}, {"triggers", json::array({trigger})}};
  for (auto& [k, v] : extra.items()) out[k] = v;
  return out;
}

}  // namespace interact
