// Timers and the clock in virtual time (and the real GLib clock once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/glib_wait_limit.hpp"
#include "core/task.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

TEST(VirtualClockTest, OneShotFiresOnceAtItsDueTime) {
  VirtualTime vt;
  int fired = 0;
  TimerPtr t = Clock::instance().oneShot(Millis(1000), [&] { ++fired; });
  EXPECT_TRUE(t->active());
  vt.advance(Millis(999));
  EXPECT_EQ(fired, 0);
  vt.advance(Millis(1));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t->active());
  vt.advance(minutes(10));
  EXPECT_EQ(fired, 1);
}

TEST(VirtualClockTest, TheNextTimerIsTheEarliestStillPending) {
  VirtualTime vt;
  EXPECT_EQ(vt.clock().untilNextTimer(), std::nullopt);
  TimerPtr later = Clock::instance().oneShot(Millis(5000), [] {});
  TimerPtr sooner = Clock::instance().periodic(Millis(1500), [] {});
  EXPECT_EQ(vt.clock().untilNextTimer(), Millis(1500));
  vt.advance(Millis(1499));
  EXPECT_EQ(vt.clock().untilNextTimer(), Millis(1));
  vt.advance(Millis(1));  // the periodic one comes round again at 3000
  EXPECT_EQ(vt.clock().untilNextTimer(), Millis(1500));
  sooner->cancel();
  EXPECT_EQ(vt.clock().untilNextTimer(), Millis(3500));
  TimerPtr now = Clock::instance().oneShot(Millis(0), [] {});
  EXPECT_EQ(vt.clock().untilNextTimer(), Millis(0));
}

TEST(VirtualClockTest, PeriodicRepeatsUntilCancelledAndTimeMovesWithIt) {
  VirtualTime vt;
  WallTime wallStart = Clock::instance().now();
  int64_t monoStart = Clock::instance().monotonicMicros();
  std::vector<int64_t> firedAt;
  TimerPtr t = Clock::instance().periodic(seconds(30), [&] { firedAt.push_back(Clock::instance().monotonicMicros() - monoStart); });
  vt.advance(seconds(95));
  EXPECT_EQ(firedAt, (std::vector<int64_t>{30'000'000, 60'000'000, 90'000'000}));
  EXPECT_EQ(Clock::instance().now() - wallStart, seconds(95));
  t->cancel();
  vt.advance(minutes(5));
  EXPECT_EQ(firedAt.size(), 3u);
}

TEST(VirtualClockTest, CancelledDestroyedAndSelfCancellingTimersStop) {
  VirtualTime vt;
  int a = 0, b = 0, c = 0;
  TimerPtr ta = Clock::instance().oneShot(seconds(1), [&] { ++a; });
  TimerPtr tb = Clock::instance().periodic(seconds(1), [&] { ++b; });
  TimerPtr tc;
  tc = Clock::instance().periodic(seconds(1), [&] {
    if (++c == 2) tc.reset();  // a timer may destroy itself from its own callback
  });
  ta->cancel();
  tb.reset();
  vt.advance(seconds(10));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(vt.clock().pendingTimers(), 0u);
}

TEST(VirtualClockTest, DueTimersRunInTimeOrderAndTiesInCreationOrder) {
  VirtualTime vt;
  std::vector<std::string> order;
  std::vector<TimerPtr> timers;
  auto at = [&](int ms, std::string name) {
    timers.push_back(Clock::instance().oneShot(Millis(ms), [&order, name] { order.push_back(name); }));
  };
  at(300, "c");
  at(100, "a1");
  at(200, "b");
  at(100, "a2");
  timers.push_back(Clock::instance().oneShot(Millis(150), [&] {
    order.push_back("x");
    // Created while time is being advanced: due now, and at 160 ms (before "b").
    timers.push_back(Clock::instance().oneShot(Millis(0), [&] { order.push_back("x-now"); }));
    timers.push_back(Clock::instance().oneShot(Millis(10), [&] { order.push_back("x+10"); }));
  }));
  vt.advance(Millis(1000));
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "x", "x-now", "x+10", "b", "c"}));
}

TEST(VirtualClockTest, ThrowingTimerReachesTheUncaughtHandlerAndOthersStillRun) {
  VirtualTime vt;
  std::vector<std::string> errors;
  setUncaughtErrorHandler([&](const std::string& e, const std::string&) { errors.push_back(e); });
  bool later = false;
  TimerPtr bad = Clock::instance().oneShot(seconds(1), [] { throw std::runtime_error("timer broke"); });
  TimerPtr good = Clock::instance().oneShot(seconds(2), [&] { later = true; });
  vt.advance(seconds(3));
  setUncaughtErrorHandler(nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"timer broke"});
  EXPECT_TRUE(later);
}

Task<void> watchdogLoop(int* ticks, bool* stop) {
  while (!*stop) {
    co_await sleepFor(seconds(30));
    ++*ticks;
  }
}

TEST(VirtualClockTest, ThirtySecondLoopRunsTenTimesInFiveVirtualMinutes) {
  VirtualTime vt;
  int ticks = 0;
  bool stop = false;
  auto loop = launch(watchdogLoop(&ticks, &stop));
  vt.advance(minutes(5));
  EXPECT_EQ(ticks, 10);
  stop = true;
  vt.advance(seconds(30));
  EXPECT_TRUE(loop.isDone());
  EXPECT_EQ(vt.clock().pendingTimers(), 0u);
}

TEST(VirtualClockTest, WallClockCorrectionDoesNotMoveTimers) {
  VirtualTime vt;
  bool fired = false;
  TimerPtr t = Clock::instance().oneShot(seconds(10), [&] { fired = true; });
  vt.clock().setWall(Clock::instance().now() + std::chrono::hours(5));
  vt.advance(seconds(9));
  EXPECT_FALSE(fired);
  vt.advance(seconds(1));
  EXPECT_TRUE(fired);
}

TEST(GlibClockTest, RealTimersRunOnTheMainLoop) {
  int fired = 0;
  bool cancelledFired = false;
  TimerPtr t = Clock::instance().oneShot(Millis(10), [&] { ++fired; });
  TimerPtr p = Clock::instance().periodic(Millis(5), [&] { ++fired; });
  TimerPtr c = Clock::instance().oneShot(Millis(10), [&] { cancelledFired = true; });
  c->cancel();
  ASSERT_TRUE(runLoopUntil([&] { return fired >= 4; }, kEventBoundMs));
  p.reset();
  pumpLoop(30);
  EXPECT_FALSE(cancelledFired);
  EXPECT_FALSE(t->active());
}

TEST(GlibClockTest, TimersLongerThanAGlibWaitDoNotWrapAround) {
  GlibClock clock;
  // 2^32 ms + 150 ms: cut to a guint it would be a 150 ms timer.
  bool longFired = false;
  TimerPtr wrapped = clock.oneShot(Millis(4'294'967'296LL + 150), [&] { longFired = true; });
  TimerPtr periodic = clock.periodic(Millis(4'294'967'296LL + 100), [&] { longFired = true; });
  bool shortFired = false;
  TimerPtr marker = clock.oneShot(Millis(600), [&] { shortFired = true; });
  ASSERT_TRUE(runLoopUntil([&] { return shortFired; }, kEventBoundMs));
  EXPECT_FALSE(longFired);
  EXPECT_TRUE(wrapped->active());
  EXPECT_TRUE(periodic->active());
}

TEST(GlibClockTest, LongDelaysAreChainedFromShorterWaits) {
  setLongestGlibWaitForTests(Millis(20));
  GlibClock clock;
  int once = 0, repeated = 0;
  TimerPtr chained = clock.oneShot(Millis(90), [&] { ++once; });
  TimerPtr periodic = clock.periodic(Millis(50), [&] { ++repeated; });
  TimerPtr shortOne = clock.periodic(Millis(10), [] {});
  bool done = runLoopUntil([&] { return once == 1 && repeated >= 3; }, kEventBoundMs);
  setLongestGlibWaitForTests(Millis(0));
  ASSERT_TRUE(done) << once << " " << repeated;
  EXPECT_FALSE(chained->active());
  EXPECT_TRUE(periodic->active());
  periodic->cancel();
  EXPECT_FALSE(periodic->active());
  EXPECT_TRUE(shortOne->active());
}

}  // namespace
