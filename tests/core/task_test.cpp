// Coroutine tasks, futures, the uncaught-error path and serial chains.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/serial_chain.hpp"
#include "core/task.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

Task<int> immediate(int v) { co_return v; }

Task<long long> sumOfManyImmediateAwaits(int n) {
  long long sum = 0;
  for (int i = 0; i < n; ++i) sum += co_await immediate(i);
  co_return sum;
}

TEST(TaskTest, ManyAwaitsThatCompleteAtOnceKeepTheStackFlat) {
  auto f = launch(sumOfManyImmediateAwaits(1'000'000));
  ASSERT_TRUE(f.isDone());
  EXPECT_EQ(*f.state()->value, 499999500000LL);
}

Task<int> failsAfter(Millis d, std::string text) {
  co_await sleepFor(d);
  throw std::runtime_error(text);
}

Task<std::string> catchesChildError() {
  try {
    co_await failsAfter(Millis(10), "child failed");
  } catch (const std::exception& e) {
    co_return std::string("caught: ") + e.what();
  }
  co_return "nothing";
}

TEST(TaskTest, ErrorsReachTheAwaitingCoroutine) {
  VirtualTime vt;
  auto f = launch(catchesChildError());
  EXPECT_FALSE(f.isDone());
  vt.advance(Millis(10));
  ASSERT_TRUE(f.isDone());
  EXPECT_EQ(*f.state()->value, "caught: child failed");
}

Task<void> failsDetached() {
  co_await sleepFor(Millis(5));
  throw std::runtime_error("nobody awaited me");
}

TEST(TaskTest, AnErrorEscapingASpawnedTaskGoesToTheUncaughtHandler) {
  VirtualTime vt;
  std::vector<std::pair<std::string, std::string>> seen;
  setUncaughtErrorHandler([&](const std::string& e, const std::string& stack) { seen.push_back({e, stack}); });
  spawn(failsDetached(), "detached job");
  vt.advance(Millis(5));
  setUncaughtErrorHandler(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "nobody awaited me");
  EXPECT_NE(seen[0].second.find("detached job"), std::string::npos);
}

Task<int> awaitFuture(Future<int> f) { co_return co_await f + 1; }

TEST(TaskTest, AFutureServesManyAwaitersAndSettleSwallowsFailures) {
  Completer<int> c;
  auto a = launch(awaitFuture(c.future()));
  auto b = launch(awaitFuture(c.future()));
  EXPECT_FALSE(a.isDone());
  c.complete(41);
  c.complete(99);  // later completions are ignored
  EXPECT_EQ(*a.state()->value, 42);
  EXPECT_EQ(*b.state()->value, 42);

  Completer<int> failing;
  auto settled = launch(settle(failing.future()));
  failing.fail(std::make_exception_ptr(std::runtime_error("x")));
  EXPECT_TRUE(settled.isDone());
  EXPECT_FALSE(settled.failed());
}

// ---------------------------------------------------------------- serial chain
struct Journal {
  std::vector<std::string> events;
};

Task<int> step(Journal* j, std::string name, Millis d, bool fail) {
  j->events.push_back(name + " start");
  co_await sleepFor(d);
  j->events.push_back(name + " end");
  if (fail) throw std::runtime_error(name + " failed");
  co_return static_cast<int>(d.count());
}

TEST(SerialChainTest, OperationsRunOneAfterAnotherInCallOrder) {
  VirtualTime vt;
  SerialChain chain;
  Journal j;
  auto slow = chain.enqueue<int>([&] { return step(&j, "slow", Millis(300), false); });
  auto fast = chain.enqueue<int>([&] { return step(&j, "fast", Millis(10), false); });
  auto instant = chain.enqueue<int>([&] { return step(&j, "instant", Millis(0), false); });
  EXPECT_EQ(j.events, std::vector<std::string>{"slow start"});
  vt.advance(Millis(300));
  vt.advance(Millis(10));
  EXPECT_EQ(j.events, (std::vector<std::string>{"slow start", "slow end", "fast start", "fast end", "instant start",
                                                "instant end"}));
  EXPECT_EQ(*slow.state()->value, 300);
  EXPECT_EQ(*fast.state()->value, 10);
  EXPECT_TRUE(instant.isDone());
  EXPECT_TRUE(chain.idle().isDone());
}

TEST(SerialChainTest, AFailedOperationFailsOnlyItsOwnCaller) {
  VirtualTime vt;
  SerialChain chain;
  Journal j;
  auto first = chain.enqueue<int>([&] { return step(&j, "first", Millis(50), true); });
  auto second = chain.enqueue<int>([&] { return step(&j, "second", Millis(50), false); });
  auto idle = chain.idle();
  EXPECT_FALSE(idle.isDone());
  vt.advance(Millis(50));
  ASSERT_TRUE(first.failed());
  try {
    std::rethrow_exception(first.error());
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "first failed");
  }
  EXPECT_FALSE(second.isDone());
  vt.advance(Millis(50));
  ASSERT_TRUE(second.isDone());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(*second.state()->value, 50);
  EXPECT_TRUE(idle.isDone());
  // An operation whose function throws before producing a task fails alone too.
  auto broken = chain.enqueue<int>([]() -> Task<int> { throw std::runtime_error("no task"); });
  auto after = chain.enqueue<int>([&] { return step(&j, "after", Millis(0), false); });
  EXPECT_TRUE(broken.failed());
  EXPECT_TRUE(after.isDone() && !after.failed());
}

}  // namespace
