// Where the calls of players started together fall: timers with a random first tick and the
// reconnection backoff's waits, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/clock.hpp"
#include "core/spread.hpp"
#include "support/temp_home.hpp"
#include "utils/reconnect_backoff.hpp"

using namespace lv;
using namespace lvtest;
using std::chrono::seconds;

namespace {

// The random source of a player, installed for one test.
class WithRandomSpread : public ::testing::Test {
 protected:
  void SetUp() override { Spread::setInstance(&spread); }
  void TearDown() override { Spread::setInstance(nullptr); }
  RandomSpread spread;
  VirtualTime time;
};

// Each player's timer starts at the same virtual instant; the times of its ticks are kept.
std::vector<std::vector<int64_t>> ticksOfPlayers(VirtualTime& time, int players, Millis period, Millis over) {
  std::vector<std::vector<int64_t>> ticks(players);
  std::vector<TimerPtr> timers;
  for (int p = 0; p < players; ++p)
    timers.push_back(spreadPeriodic(period, [&ticks, p] { ticks[p].push_back(Clock::instance().monotonicMicros() / 1000); }));
  const int64_t start = Clock::instance().monotonicMicros() / 1000;
  time.advance(over);
  for (auto& list : ticks)
    for (auto& t : list) t -= start;
  return ticks;
}

TEST_F(WithRandomSpread, PlayersStartedTogetherTickApartAndEachKeepsItsPeriod) {
  // The periods of the watchdog, the reachability probe, the pairing poll and the refresh.
  for (Millis period : {Millis(30000), Millis(10000), Millis(15000), Millis(25000)}) {
    auto ticks = ticksOfPlayers(time, 20, period, period * 4);
    std::set<int64_t> firstTicks;
    for (const auto& list : ticks) {
      ASSERT_EQ(list.size(), 4u) << period.count();
      EXPECT_GT(list[0], 0);
      EXPECT_LE(list[0], period.count());
      for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i] - list[i - 1], period.count());
      firstTicks.insert(list[0]);
    }
    // Twenty draws within the period: nearly all apart, and spread over most of it.
    EXPECT_GE(firstTicks.size(), 18u) << period.count();
    EXPECT_GT(*firstTicks.rbegin() - *firstTicks.begin(), period.count() / 2) << period.count();
  }
}

TEST(SpreadTest, WithoutASourceEveryTimerKeepsThePlainSchedule) {
  VirtualTime time;
  auto ticks = ticksOfPlayers(time, 2, Millis(30000), Millis(60000));
  EXPECT_EQ(ticks[0], (std::vector<int64_t>{30000, 60000}));
  EXPECT_EQ(ticks[1], ticks[0]);
  EXPECT_EQ(spreadWithin(Millis(14000)), Millis(14000));
  EXPECT_EQ(spreadOffset(Millis(120000)), Millis(0));
}

TEST_F(WithRandomSpread, ACancelledSpreadTimerNeverTicks) {
  int ticks = 0;
  TimerPtr before = spreadPeriodic(Millis(10000), [&] { ++ticks; });
  before->cancel();
  EXPECT_FALSE(before->active());
  TimerPtr after = spreadPeriodic(Millis(10000), [&] { ++ticks; });
  time.advance(Millis(10000));
  EXPECT_EQ(ticks, 1);
  after->cancel();
  time.advance(Millis(60000));
  EXPECT_EQ(ticks, 1);
}

TEST_F(WithRandomSpread, ReconnectWaitsFallWithinAStepThatGrowsWithTheTimeDown) {
  ReconnectBackoff a, b;
  EXPECT_FALSE(a.down());
  std::set<int64_t> waits;
  // Down for 3 minutes: each try waits within its step, the step from 14 s up to 30 s.
  for (int64_t downFor = 0; downFor < 180000;) {
    const Millis step = a.down() ? a.step() : ReconnectBackoff::kShortestStep;
    const Millis wait = a.nextWait();
    EXPECT_EQ(a.step(), std::clamp(Millis(downFor), ReconnectBackoff::kShortestStep, ReconnectBackoff::kLongestStep));
    EXPECT_GT(wait.count(), 0);
    EXPECT_LE(wait, step);
    waits.insert(wait.count());
    waits.insert(b.nextWait().count());
    time.advance(wait);
    downFor += wait.count();
  }
  EXPECT_EQ(a.step(), ReconnectBackoff::kLongestStep);
  EXPECT_GT(waits.size(), 10u);  // full jitter, not the same wait over and over
  a.connected();
  EXPECT_FALSE(a.down());
  EXPECT_EQ(a.step(), ReconnectBackoff::kShortestStep);
}

}  // namespace
