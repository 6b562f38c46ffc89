// What the status and pairing screens read of the player model, and the two calls that the
// no-content screen makes into it. Screens hold a copy; the model must outlive them.
#pragma once

#include <functional>
#include <string>

#include "core/notifier.hpp"
#include "utils/mqtt_state.hpp"

namespace lv {

struct PlayerScreenModel {
  Notifier& changes;                               // notifies after every change of the fields below
  std::function<MqttState()> state;
  std::function<double()> overallProgress;         // download progress, 0..1
  std::function<std::string()> playerCode;         // empty until the CMS has assigned one
  std::function<void(double x, double y)> tapped;  // the model's tap hook
  std::function<void()> launchUrl;                 // opens the CMS website; not awaited
};

}  // namespace lv
