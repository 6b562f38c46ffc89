// Outermost screen layer: the off-hours view and the touch-feedback dot over signage.
#pragma once

#include "widgets/layer.hpp"

namespace lv {

class LinuxConfiguredSurface : public Layer {
 public:
  LinuxConfiguredSurface(GtkWidget* child, bool offHoursSwitch)
      : Layer(child, "LinuxConfiguredSurface"), offHoursSwitch_(offHoursSwitch) {}
  void setOffHoursSwitch(bool on) { offHoursSwitch_ = on; }
  bool offHoursSwitch() const { return offHoursSwitch_; }

 private:
  bool offHoursSwitch_;
};

}  // namespace lv
