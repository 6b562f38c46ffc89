// The content-sync loop: a 30-second check that asks the CMS for its content again once the
// configured "content_update_interval" has passed.
#include <chrono>

#include "commands/commands_fixture.hpp"
#include "services/linux_configuration.hpp"

using namespace std::chrono_literals;

namespace lvtest {
namespace {

class ContentSync : public CommandsTest {
 protected:
  void setInterval(const std::optional<lv::ordered_json>& interval) {
    auto& values = lv::LinuxConfiguration::instance().values;
    values["content_update_interval"] = lv::ordered_json::object();
    if (interval) values["content_update_interval"]["interval"] = *interval;
  }
  // Starts the loop afresh, with its count, as at the first subscription.
  void restartLoop() {
    if (model->contentSyncTimer) model->contentSyncTimer->cancel();
    model->contentSyncTimer.reset();
    model->_startContentSyncLoop();
  }
  // The requests that reached the broker since `mark`: waits for the `expected` ones to arrive
  // (a loaded machine may take seconds to carry them), then a little longer for any extra one.
  size_t requestsSince(size_t mark, size_t expected) {
    settle([&] { return published("request_playback", mark).size() >= expected; }, kEventBoundMs);
    letNetworkRun(200);
    return published("request_playback", mark).size();
  }
};

TEST_F(ContentSync, OnlyAWholeNumberOfSecondsAboveZeroIsAnInterval) {
  startPairedPlayer("SYNC01", std::nullopt);
  struct Case {
    const char* name;
    std::optional<lv::ordered_json> interval;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"text", lv::ordered_json("300"), 1},  {"integer", lv::ordered_json(300), 1},
      {"zero", lv::ordered_json(0), 0},      {"unit", lv::ordered_json("5m"), 0},
      {"real", lv::ordered_json(300.0), 0},  {"missing", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    setInterval(c.interval);
    restartLoop();
    size_t mark = mqtt().mark();
    advance(330s);
    EXPECT_EQ(requestsSince(mark, c.requests), c.requests) << c.name;
  }

  // Not a map at all: nothing either.
  lv::LinuxConfiguration::instance().values["content_update_interval"] = 300;
  restartLoop();
  size_t mark = mqtt().mark();
  advance(330s);
  EXPECT_EQ(requestsSince(mark, 0u), 0u);
}

// Subscriptions come again and again (reconnections, pairing checks); they must not hold the
// request off.
TEST_F(ContentSync, RequestsEveryIntervalWhileThePairingRefreshRunsEvery30Seconds) {
  startPairedPlayer("SYNC02", std::nullopt);
  setInterval(lv::ordered_json("300"));
  restartLoop();
  size_t mark = mqtt().mark();
  size_t pairingBefore = cms().log().count("player/connection/");
  auto start = lv::Clock::instance().now();
  auto resubscribeEvery30s = [&, next = start + 30s]() mutable {
    if (lv::Clock::instance().now() < next) return;
    next += 30s;
    model->subsibeMessage(code);
    model->_startContentSyncLoop();
  };

  advance(290s, 250ms, resubscribeEvery30s);
  EXPECT_EQ(requestsSince(mark, 0u), 0u);
  advance(20s, 250ms, resubscribeEvery30s);  // 310 s
  EXPECT_EQ(requestsSince(mark, 1u), 1u);
  advance(280s, 250ms, resubscribeEvery30s);  // 590 s
  EXPECT_EQ(requestsSince(mark, 1u), 1u);
  advance(20s, 250ms, resubscribeEvery30s);  // 610 s
  EXPECT_EQ(requestsSince(mark, 2u), 2u);

  ASSERT_FALSE(published("request_playback", mark).empty());
  auto request = published("request_playback", mark).front();
  EXPECT_EQ(request.payload, R"({"action":"request_playback","sender":"linux"})");
  EXPECT_EQ(request.qos, 0);
  EXPECT_FALSE(request.retained);
  // The pairing refresh asked the CMS about every 30 s all along.
  EXPECT_GE(cms().log().count("player/connection/") - pairingBefore, 18u);
}

// A clock correction moves the wall clock, not the interval: set back two hours, the request
// still comes once the interval has passed on the loop, and not before.
TEST_F(ContentSync, AWallClockSetBackTwoHoursStillGivesTheRequestOnTime) {
  startPairedPlayer("SYNC04", std::nullopt);
  setInterval(lv::ordered_json(300));
  restartLoop();
  size_t mark = mqtt().mark();
  advance(120s);
  time->clock().setWall(lv::Clock::instance().now() - 2h);
  advance(150s);  // 270 s since the loop started
  EXPECT_EQ(requestsSince(mark, 0u), 0u);
  advance(60s);  // 330 s
  EXPECT_EQ(requestsSince(mark, 1u), 1u);
}

TEST_F(ContentSync, ALostConnectionSkipsTheTick) {
  startPairedPlayer("SYNC03", std::nullopt);
  setInterval(lv::ordered_json(60));
  restartLoop();
  std::string kept = model->playerCode;
  // No code: nothing to ask for. A pairing refresh still on its way from before brings the code
  // back when it lands (the CMS knows it), so the code is cleared again after each step, before
  // the clock moves on to the next tick.
  auto withoutCode = [&] { model->playerCode.clear(); };
  withoutCode();
  size_t mark = mqtt().mark();
  advance(90s, 250ms, withoutCode);
  EXPECT_EQ(requestsSince(mark, 0u), 0u);
  model->playerCode = kept;
  advance(30s);
  EXPECT_EQ(requestsSince(mark, 1u), 1u);
}

}  // namespace
}  // namespace lvtest
