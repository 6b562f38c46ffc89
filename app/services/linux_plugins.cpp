#include "services/linux_plugins.hpp"

namespace lv {

LinuxPlugins& LinuxPlugins::instance() {
  static LinuxPlugins p;
  return p;
}

void LinuxPlugins::update(const json& data) {
  json list = json::array();
  if (data.is_object()) {
    auto it = data.find("plugins");
    if (it != data.end() && it->is_array())
      for (auto& p : *it)
        if (p.is_object()) list.push_back(p);
  }
  plugins_ = std::move(list);
  notifyListeners();
}

}  // namespace lv
