// Whether the broker at the other end of an MQTT connection still lives, judged from the bytes
// that cross the connection rather than from whole packets: a large message that is still coming
// in, or one of ours that the broker is still taking, is a live link however long it lasts. A
// broker that has sent nothing for a while is asked (a request it must answer); one that stays
// silent up to the no-response limit is given up. The rule also says when the broker must hear
// from us so that its keep-alive (the one it announced, else ours) never runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/clock.hpp"

namespace lv {

// The connection's counters as the kernel keeps them.
struct MqttLinkSample {
  std::uint64_t received = 0;  // bytes that arrived from the broker
  std::uint64_t acked = 0;     // bytes of ours that the broker's side acknowledged
  std::uint64_t queued = 0;    // bytes of ours not yet acknowledged
};

class MqttLiveness {
 public:
  enum class Action { none, ask, giveUp };
  // A broker silent this long is asked; one silent up to the limit is given up.
  static constexpr Millis kAskAfter{10000};
  // How often the connection looks at its counters.
  static constexpr Millis kTick{1000};

  // keepAlive: the broker's keep-alive (0: none); noResponseLimit: how long the broker may stay
  // silent although asked.
  MqttLiveness(std::chrono::seconds keepAlive, Millis noResponseLimit);

  // A new connection: its counters start here.
  void start(Millis now, const MqttLinkSample& sample);
  // One look at the counters; what to do now.
  Action observe(Millis now, const MqttLinkSample& sample);
  // The broker was asked (what we send for it also keeps the broker's keep-alive going).
  void asked(Millis now);

  Millis silence(Millis now) const { return now - heardAt_; }

 private:
  Millis speakEvery() const;

  std::chrono::seconds keepAlive_;
  Millis noResponseLimit_;
  MqttLinkSample last_;
  Millis heardAt_{0};
  Millis spokeAt_{0};
  std::optional<Millis> askedAt_;
};

}  // namespace lv
