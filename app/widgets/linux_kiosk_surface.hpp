// Screen layer that shows a kiosk campaign over signage (never over the pairing-code screen).
#pragma once

#include "utils/mqtt_state.hpp"
#include "widgets/layer.hpp"

namespace lv {

class LinuxKioskSurface : public Layer {
 public:
  LinuxKioskSurface(MqttState state, GtkWidget* child) : Layer(child, "LinuxKioskSurface"), state_(state) {}
  void setState(MqttState s) { state_ = s; }
  MqttState state() const { return state_; }

 private:
  MqttState state_;
};

}  // namespace lv
