#pragma once

namespace lv {

// Resource sampler; samples when the management loop asks.
class LinuxTelemetry {
 public:
  int samples() const { return samples_; }

 private:
  int samples_ = 0;
};

}  // namespace lv
