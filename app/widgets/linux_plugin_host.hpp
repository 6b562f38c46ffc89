// Screen layer holding the hidden plugin pages beside its child: one transparent browser view
// of 1 x 1 pixels per listed plugin at the top-left corner, ignoring the pointer. A plugin's
// view (and its page) lives as long as its instance id stays listed.
// A long list costs neither the screen's smoothness nor a web process per plugin: the views of
// newly listed plugins are made one per turn of the main loop, and they share web processes,
// each taking further plugins until it holds the warm-process bound of memory of its own
// (platform/warm_web_process.hpp), so a list costs about one process per that much memory.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/notifier.hpp"
#include "services/linux_plugins.hpp"
#include "widgets/layer.hpp"

namespace lv {

class _PluginView;
class WarmWebProcess;

class LinuxPluginHost : public Layer {
 public:
  explicit LinuxPluginHost(GtkWidget* child);
  ~LinuxPluginHost() override;
  size_t viewCount() const { return views_.size(); }

 private:
  void rebuild();
  // Makes the view of the next plugin waiting for one; false once none waits.
  bool makeNextView();
  GtkWidget* column_;
  ListenerHandle listener_;
  std::map<std::string, std::unique_ptr<_PluginView>> views_;
  std::deque<PluginSpec> waiting_;  // listed plugins whose views are still to be made, in list order
  guint makeSource_ = 0;
  std::shared_ptr<WarmWebProcess> processes_;
};

}  // namespace lv
