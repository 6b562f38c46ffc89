#include "utils/mqtt_liveness.hpp"

#include <algorithm>

namespace lv {

MqttLiveness::MqttLiveness(std::chrono::seconds keepAlive, Millis noResponseLimit)
    : keepAlive_(keepAlive), noResponseLimit_(noResponseLimit) {}

void MqttLiveness::start(Millis now, const MqttLinkSample& sample) {
  last_ = sample;
  heardAt_ = now;
  spokeAt_ = now;
  askedAt_.reset();
}

// The broker's keep-alive counts from the last packet it received from us: something goes out a
// look at the counters before it runs out.
Millis MqttLiveness::speakEvery() const { return std::max(Millis(keepAlive_) - kTick, kTick); }

MqttLiveness::Action MqttLiveness::observe(Millis now, const MqttLinkSample& sample) {
  bool arrived = sample.received > last_.received;
  bool taken = sample.acked > last_.acked;
  // Acknowledged bytes show a live broker only while more of ours wait behind them (a large
  // message going out): a stopped broker's system still acknowledges a small request.
  if (arrived || (taken && sample.queued > 0)) {
    heardAt_ = now;
    askedAt_.reset();
  }
  if (taken) spokeAt_ = now;
  last_ = sample;

  if (now - heardAt_ >= noResponseLimit_) return Action::giveUp;
  if (!askedAt_ && now - heardAt_ >= std::min(kAskAfter, noResponseLimit_)) return Action::ask;
  if (keepAlive_.count() > 0 && now - spokeAt_ >= speakEvery()) return Action::ask;
  return Action::none;
}

void MqttLiveness::asked(Millis now) {
  if (!askedAt_) askedAt_ = now;
  spokeAt_ = now;
}

}  // namespace lv
