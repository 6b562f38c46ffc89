// Screen layer holding the hidden plugin pages beside its child.
#pragma once

#include "widgets/layer.hpp"

namespace lv {

class LinuxPluginHost : public Layer {
 public:
  explicit LinuxPluginHost(GtkWidget* child) : Layer(child, "LinuxPluginHost") {}
};

}  // namespace lv
