// The frozen-page decisions and the failed-page back-off, in plain time values.
#include <gtest/gtest.h>

#include "utils/web_page_retry.hpp"
#include "utils/web_stall_policy.hpp"

namespace {

using lv::WebStallAction;
using lv::WebStallPolicy;
using lv::WallTime;
using std::chrono::minutes;
using std::chrono::seconds;

const WallTime t0 = WallTime(seconds(1'800'000'000));

TEST(WebStallPolicy, AStuckVisibleCounterIsReloadedAfterFortyFiveSecondsOnce) {
  WebStallPolicy p;
  p.reset(t0);
  EXPECT_EQ(p.sample("5", {}, {}, t0, true), WebStallAction::none);
  EXPECT_EQ(p.sample("5", {}, {}, t0 + seconds(44), true), WebStallAction::none);
  EXPECT_EQ(p.sample("5", {}, {}, t0 + seconds(45), true), WebStallAction::reload);
  EXPECT_TRUE(p.reloaded);
  EXPECT_EQ(p.sample("5", {}, {}, t0 + seconds(50), true), WebStallAction::none);
  // Moving again clears the reload flag; the reload stays remembered.
  EXPECT_EQ(p.sample("9", {}, {}, t0 + seconds(60), true), WebStallAction::none);
  EXPECT_FALSE(p.reloaded);
  EXPECT_EQ(p.lastReload, t0 + seconds(45));
}

TEST(WebStallPolicy, AHiddenPageNeverEscalatesWhateverItsCounterDoes) {
  WebStallPolicy p;
  p.reset(t0);
  for (int s = 0; s <= 3600; s += 10) ASSERT_EQ(p.sample("5", {}, {}, t0 + seconds(s), false), WebStallAction::none);
}

TEST(WebStallPolicy, NoAnswerCountsAsUnchanged) {
  WebStallPolicy p;
  p.reset(t0);
  EXPECT_EQ(p.sample("5", {}, {}, t0, true), WebStallAction::none);
  EXPECT_EQ(p.sample(std::nullopt, {}, {}, t0 + seconds(30), false), WebStallAction::none);
  EXPECT_EQ(p.sample(std::nullopt, {}, {}, t0 + seconds(45), true), WebStallAction::reload);
}

TEST(WebStallPolicy, ASecondStallAfterAReloadEscalatesWithinTheSpacings) {
  struct Case {
    const char* name;
    std::optional<WallTime> restartAt;
    std::optional<WallTime> rebootAt;
    seconds reloadAgo;  // how long before the second stall the page was reloaded
    WebStallAction expected;
  };
  const WallTime stall = t0 + seconds(45);
  const Case cases[] = {
      {"no restart stored", {}, {}, seconds(45), WebStallAction::restartPlayer},
      {"restart 40 min ago", stall - minutes(40), {}, seconds(45), WebStallAction::restartPlayer},
      {"restart 10 min ago, no reboot", stall - minutes(10), {}, seconds(45), WebStallAction::reboot},
      {"restart 10 min ago, reboot 7 h ago", stall - minutes(10), stall - minutes(420), seconds(45),
       WebStallAction::reboot},
      {"restart 10 min ago, reboot 2 h ago", stall - minutes(10), stall - minutes(120), seconds(45),
       WebStallAction::reload},
      {"reload 11 min before", {}, {}, seconds(660), WebStallAction::reload},
  };
  for (const Case& c : cases) {
    WebStallPolicy p;
    WallTime reloadAt = stall - c.reloadAgo;
    p.reset(reloadAt - seconds(45));
    ASSERT_EQ(p.sample("1", {}, {}, reloadAt - seconds(45), true), WebStallAction::none) << c.name;
    ASSERT_EQ(p.sample("1", {}, {}, reloadAt, true), WebStallAction::reload) << c.name;
    if (c.reloadAgo > seconds(45)) p.sample("2", {}, {}, stall - seconds(45), true);  // moved once meanwhile
    EXPECT_EQ(p.sample(c.reloadAgo > seconds(45) ? "2" : "1", c.rebootAt, c.restartAt, stall, true), c.expected) << c.name;
  }
}

TEST(WebPageRetry, BacksOffFiveTenTwentyFortyThenSixtySeconds) {
  lv::WebPageRetry r;
  WallTime now = t0;
  EXPECT_TRUE(r.shouldRetry(now));
  std::vector<long long> gaps;
  for (int i = 0; i < 7; ++i) {
    r.attempted(now);
    gaps.push_back(std::chrono::duration_cast<seconds>(*r.nextAllowed - now).count());
    EXPECT_FALSE(r.shouldRetry(*r.nextAllowed - seconds(1)));
    EXPECT_TRUE(r.shouldRetry(*r.nextAllowed));
    now = *r.nextAllowed;
  }
  EXPECT_EQ(gaps, (std::vector<long long>{5, 10, 20, 40, 60, 60, 60}));
  r.recovered();
  EXPECT_EQ(r.attempts, 0);
  EXPECT_TRUE(r.shouldRetry(now));
}

}  // namespace
