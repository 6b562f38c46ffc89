// The liveness rule of an MQTT connection, second by second in virtual time: when a silent broker
// is asked and given up, why bytes of a large message (in either direction) are no silence, and
// how often the broker hears from us under its own keep-alive.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "utils/mqtt_liveness.hpp"

using namespace std::chrono_literals;
using lv::Millis;
using lv::MqttLinkSample;
using lv::MqttLiveness;

namespace {

// A connection seen once a second. The broker answers a question after answerDelay (never when
// it is stopped); traffic() adds what else crosses the link in each second.
struct Link {
  std::chrono::seconds keepAlive;
  bool brokerStopped = false;
  Millis answerDelay = 200ms;
  std::function<void(MqttLinkSample&)> traffic = [](MqttLinkSample&) {};

  std::vector<Millis> asks, giveUps, heardFromUs;

  void run(Millis length) {
    MqttLiveness rule(keepAlive, 15s);
    MqttLinkSample link;
    rule.start(0ms, link);
    std::vector<Millis> answersDue;
    for (Millis now = MqttLiveness::kTick; now <= length; now += MqttLiveness::kTick) {
      std::uint64_t ackedBefore = link.acked;
      traffic(link);
      std::erase_if(answersDue, [&](Millis due) {
        if (due > now) return false;
        link.received += 30;  // the answer
        return true;
      });
      if (link.acked > ackedBefore) heardFromUs.push_back(now);
      switch (rule.observe(now, link)) {
        case MqttLiveness::Action::ask:
          asks.push_back(now);
          rule.asked(now);
          link.acked += 60;  // the broker's system acknowledges the question at once, stopped or not
          heardFromUs.push_back(now);
          if (!brokerStopped) answersDue.push_back(now + answerDelay);
          break;
        case MqttLiveness::Action::giveUp:
          giveUps.push_back(now);
          return;
        case MqttLiveness::Action::none:
          break;
      }
    }
  }

  Millis longestGapHeardFromUs() const {
    Millis longest{0}, previous{0};
    for (Millis at : heardFromUs) {
      longest = std::max(longest, at - previous);
      previous = at;
    }
    return longest;
  }
};

TEST(MqttLivenessTest, ASilentBrokerIsAskedAfterTenSecondsAndGivenUpAtFifteen) {
  Link link{30s};
  link.brokerStopped = true;
  link.run(60s);
  EXPECT_EQ(link.asks, std::vector<Millis>{10s});
  EXPECT_EQ(link.giveUps, std::vector<Millis>{15s});
}

TEST(MqttLivenessTest, ABrokerThatAnswersIsKeptForHoursOfQuiet) {
  for (auto answer : {200ms, 4000ms}) {
    SCOPED_TRACE(answer.count());
    Link link{30s};
    link.answerDelay = answer;
    link.run(3h);
    EXPECT_TRUE(link.giveUps.empty());
    // One question per quiet stretch of ten seconds and its answer, no more.
    EXPECT_GE(link.asks.size(), 3h / (10s + answer + MqttLiveness::kTick));
    EXPECT_LE(link.asks.size(), 3h / 10s);
  }
}

TEST(MqttLivenessTest, BytesOfALargeMessageInEitherDirectionAreNoSilence) {
  struct Case {
    const char* what;
    std::function<void(MqttLinkSample&)> traffic;
  };
  const Case cases[] = {
      // 8 MiB arriving at 40 KiB/s: 205 s without a whole packet.
      {"arriving", [](MqttLinkSample& s) { s.received += 40 * 1024; }},
      // the same going out: the broker takes it while more waits behind
      {"going out", [](MqttLinkSample& s) { s.acked += 40 * 1024, s.queued = 4 * 1024 * 1024; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Link link{10s};
    link.brokerStopped = true;  // only the traffic speaks for the broker
    link.traffic = c.traffic;
    link.run(205s);
    EXPECT_TRUE(link.giveUps.empty());
  }
}

TEST(MqttLivenessTest, TheBrokerHearsFromUsWithinItsKeepAliveWhileWeOnlyListen) {
  for (auto keepAlive : {2s, 10s, 30s}) {
    SCOPED_TRACE(keepAlive.count());
    Link link{keepAlive};
    link.traffic = [](MqttLinkSample& s) { s.received += 500; };  // messages keep coming, we send nothing
    link.run(10min);
    EXPECT_TRUE(link.giveUps.empty());
    EXPECT_LE(link.longestGapHeardFromUs(), Millis(keepAlive));
  }
  // Without a keep-alive nobody needs to hear from us while the broker talks.
  Link none{0s};
  none.traffic = [](MqttLinkSample& s) { s.received += 500; };
  none.run(10min);
  EXPECT_TRUE(none.asks.empty());
}

}  // namespace
