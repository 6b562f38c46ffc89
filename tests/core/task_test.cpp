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

// ---------------------------------------------------------------- coroutines of an object that goes away

// Every line a coroutine of the owner runs after a wait is counted outside the owner, so a
// test can see what ran after the owner was destroyed.
class Owner {
 public:
  explicit Owner(std::vector<std::string>* trace) : trace_(trace) {}
  std::weak_ptr<const void> coroutineLifetime() const { return token_; }
  void retire() { token_.reset(); }

  Task<int> waitFor(Future<void> f) {
    try {
      co_await f;
      trace_->push_back("resumed " + name_);
    } catch (...) {
      trace_->push_back("caught " + name_);  // reads the owner: must not run once it is gone
    }
    co_return 1;
  }
  Task<int> outer(Future<void> f) {
    int n = co_await waitFor(f);
    trace_->push_back("outer " + name_);
    co_return n + 1;
  }
  // Waits on an unguarded step (a pause) nested in its own chain.
  Task<int> outerOverPause(Millis d) {
    co_await pause(d, trace_);
    trace_->push_back("after pause " + name_);
    co_return 7;
  }
  Task<int> manyWaits(int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      co_await sleepFor(Millis(1));
      sum += co_await immediate(i);
    }
    co_return sum;
  }

 private:
  static Task<void> pause(Millis d, std::vector<std::string>* trace) {
    co_await sleepFor(d);
    trace->push_back("pause ended");  // not the owner's: runs on
  }
  std::vector<std::string>* trace_;
  std::string name_ = "owner";
  std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

Task<std::string> outsider(Task<int> inner) {
  try {
    co_return std::to_string(co_await std::move(inner));
  } catch (const OwnerGone&) {
    co_return "owner gone";
  }
}

TEST(OwnedCoroutines, RunAsUsualWhileTheOwnerLives) {
  VirtualTime vt;
  std::vector<std::string> trace;
  Owner owner(&trace);
  Completer<void> c;
  auto f = launch(owner.outer(c.future()));
  c.complete();
  ASSERT_TRUE(f.isDone());
  EXPECT_EQ(*f.state()->value, 2);
  EXPECT_EQ(trace, (std::vector<std::string>{"resumed owner", "outer owner"}));
  auto many = launch(owner.manyWaits(200));
  vt.advance(Millis(300));
  ASSERT_TRUE(many.isDone());
  EXPECT_EQ(*many.state()->value, 19900);
}

struct GoneCase {
  const char* name;
  bool destroyed;  // destroyed, or only retired (disposed) while waiting
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }
class OwnedCoroutinesGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(OwnedCoroutinesGone, RunNoLineAfterTheirWaitAndTheirAwaiterLearnsIt) {
  VirtualTime vt;
  std::vector<std::string> trace;
  auto owner = std::make_unique<Owner>(&trace);
  std::vector<std::string> uncaught;
  setUncaughtErrorHandler([&](const std::string& e, const std::string&) { uncaught.push_back(e); });

  Completer<void> answer, failure;
  auto launched = launch(owner->outer(answer.future()));
  spawn([](Owner& o, Future<void> f) -> Task<void> { (void)co_await o.waitFor(f); }(*owner, failure.future()),
        "spawned");
  auto awaited = launch(outsider(owner->outerOverPause(Millis(10))));
  if (GetParam().destroyed)
    owner.reset();
  else
    owner->retire();

  answer.complete();
  failure.fail(std::make_exception_ptr(std::runtime_error("late failure")));
  vt.advance(Millis(10));
  setUncaughtErrorHandler(nullptr);

  EXPECT_EQ(trace, (std::vector<std::string>{"pause ended"}));  // no line of the owner ran
  ASSERT_TRUE(launched.failed());
  EXPECT_THROW(std::rethrow_exception(launched.error()), OwnerGone);
  ASSERT_TRUE(awaited.isDone());
  EXPECT_EQ(*awaited.state()->value, "owner gone");
  EXPECT_TRUE(uncaught.empty()) << uncaught.front();  // an ended chain is no error
}

INSTANTIATE_TEST_SUITE_P(Owner, OwnedCoroutinesGone,
                         ::testing::Values(GoneCase{"Destroyed", true}, GoneCase{"Retired", false}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

}  // namespace
