// Hidden web plugins: the plugin list from the CMS.
#pragma once

#include <functional>
#include <string>

#include "core/json.hpp"
#include "core/notifier.hpp"

namespace lv {

class LinuxPlugins : public Notifier {
 public:
  static LinuxPlugins& instance();
  std::function<void(const std::string&)> publish;
  std::function<bool()> isConnected;
  void update(const json& data);
  const json& plugins() const { return plugins_; }

 private:
  json plugins_ = json::array();
};

}  // namespace lv
