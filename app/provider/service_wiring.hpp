// The hooks the root installs into the process-wide services for the life of one player model:
// the advertising rules and the model's reports in every zone loop, the download policy of both
// asset caches, and the proof-of-play key of the screenshot upload. Removed again (back to the
// services' own defaults) when the wiring is destroyed.
#pragma once

#include <memory>

namespace lv {

class MqttViewModel;

class ServiceWiring {
 public:
  explicit ServiceWiring(MqttViewModel& model);
  ~ServiceWiring();
  ServiceWiring(const ServiceWiring&) = delete;
  ServiceWiring& operator=(const ServiceWiring&) = delete;

 private:
  // Hooks that outlive this wiring in a copied zone environment find it gone and do nothing.
  std::shared_ptr<MqttViewModel*> model_;
};

}  // namespace lv
