// Screen layer holding the hidden plugin pages beside its child: one transparent browser view
// of 1 x 1 pixels per listed plugin at the top-left corner, ignoring the pointer. A plugin's
// view (and its page) lives as long as its instance id stays listed.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/notifier.hpp"
#include "services/linux_plugins.hpp"
#include "widgets/layer.hpp"

namespace lv {

class _PluginView;

class LinuxPluginHost : public Layer {
 public:
  explicit LinuxPluginHost(GtkWidget* child);
  ~LinuxPluginHost() override;
  size_t viewCount() const { return views_.size(); }

 private:
  void rebuild();
  GtkWidget* column_;
  ListenerHandle listener_;
  std::map<std::string, std::unique_ptr<_PluginView>> views_;
};

}  // namespace lv
