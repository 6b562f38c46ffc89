// Screen layer that draws trigger content over or instead of its child.
#pragma once

#include "widgets/layer.hpp"

namespace lv {

class LinuxTriggerSurface : public Layer {
 public:
  explicit LinuxTriggerSurface(GtkWidget* child) : Layer(child, "LinuxTriggerSurface") {}
};

}  // namespace lv
