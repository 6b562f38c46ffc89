// Advertising frequency: rule windows, caps and spacing, the per-slot play counter, its
// retention and its stored form.
#include <gtest/gtest.h>

#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "support/temp_home.hpp"
#include "utils/ad_frequency.hpp"

using namespace lv;
using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {

std::vector<ordered_json> rulesOf(const std::string& text) {
  std::vector<ordered_json> out;
  for (const auto& rule : ordered_json::parse(text)) out.push_back(rule);
  return out;
}

// Local times: 2026-12-12 is a Saturday, 2026-12-14 a Monday.
WallTime saturday(int h, int m) { return localTime(2026, 12, 12, h, m); }
WallTime monday(int h, int m) { return localTime(2026, 12, 14, h, m); }

}  // namespace

TEST(AdFrequencyPolicy, MinutesOf) {
  struct Row {
    const char* value;
    std::optional<int> minutes;
  };
  const Row rows[] = {
      {R"("9:05")", 545}, {R"("9:5")", 545},     {R"(" 9 : 05 ")", 545}, {R"("18:00:59")", 1080},
      {R"("24:00")", 1440}, {R"("0:00")", 0},    {R"("23:59")", 1439},   {R"("25:00")", std::nullopt},
      {R"("10:60")", std::nullopt}, {R"("24:01")", std::nullopt}, {R"("-1:00")", std::nullopt},
      {R"("9")", std::nullopt}, {R"("a:00")", std::nullopt}, {"9", std::nullopt}, {"null", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(AdFrequencyPolicy::minutesOf(ordered_json::parse(row.value)), row.minutes) << row.value;
}

TEST(AdFrequencyPolicy, BlockReasonTable) {
  struct Row {
    const char* rules;
    WallTime now;
    long long playsThisHour;
    std::optional<long long> msSinceLastStart;
    std::optional<std::string> reason;
  };
  const auto none = std::nullopt;
  const Row rows[] = {
      // Rules that do not cover now: no cap, whatever the counts.
      {R"([{"from":"18:00","to":"24:00","days":[1],"plays_per_hour":1}])", saturday(20, 0), 50, 1, none},
      {R"([{"from":"22:00","to":"02:00","plays_per_hour":0}])", monday(23, 0), 0, none, none},
      {R"([{"from":"18:00","to":"20:00","plays_per_hour":0}])", monday(17, 59), 0, none, none},
      {R"([{"from":"18:00","to":"20:00","plays_per_hour":0}])", monday(20, 0), 0, none, none},
      {R"([{"from":"25:00","to":"26:00","plays_per_hour":0}])", monday(10, 0), 0, none, none},
      // Covering rules.
      {R"([{"from":"18:00","to":"20:00","plays_per_hour":0}])", monday(18, 0), 0, none, "no_plays_allowed"},
      {R"([{"from":"18:00","to":"24:00","plays_per_hour":"0"}])", monday(23, 59), 0, none, "no_plays_allowed"},
      {R"([{"from":"0:00","to":"24:00","days":[6,"7"],"plays_per_hour":0}])", saturday(9, 0), 0, none,
       "no_plays_allowed"},
      {R"([{"from":"0:00","to":"24:00","days":[6,"7"],"plays_per_hour":0}])", monday(9, 0), 0, none, none},
      {R"([{"from":"0:00","to":"24:00","days":["x"],"plays_per_hour":0}])", monday(9, 0), 0, none,
       "no_plays_allowed"},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":2},{"from":"8:00","to":"12:00","plays_per_hour":5}])",
       monday(10, 0), 4, none, none},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":2},{"from":"8:00","to":"12:00","plays_per_hour":5}])",
       monday(10, 0), 5, none, "hourly_cap"},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":2},{"from":"8:00","to":"12:00","plays_per_hour":5},
           {"from":"0:00","to":"24:00"}])",
       monday(10, 0), 50, 1, none},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":2.5}])", monday(10, 0), 50, 1, none},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":4.0}])", monday(10, 0), 50, 1, none},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":"3"}])", monday(10, 0), 3, none, "hourly_cap"},
      // Cap 4: 900,000 ms apart, blocked for 810,000 ms after a start.
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":4}])", monday(10, 0), 4, none, "hourly_cap"},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":4}])", monday(10, 0), 1, 809'999, "spacing"},
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":4}])", monday(10, 0), 1, 810'000, none},
      // A last start after now (the clock was set back) does not space.
      {R"([{"from":"9:00","to":"17:00","plays_per_hour":4}])", monday(10, 0), 1, -60'000, none},
  };
  for (const Row& row : rows) {
    std::vector<ordered_json> rules = rulesOf(row.rules);
    std::optional<WallTime> last;
    if (row.msSinceLastStart) last = row.now - milliseconds(*row.msSinceLastStart);
    auto cap = AdFrequencyPolicy::playsPerHourNow(rules, row.now);
    EXPECT_EQ(AdFrequencyPolicy::blockReason(cap, last, row.now, row.playsThisHour), row.reason)
        << row.rules << " at " << isoLocal(row.now) << " plays " << row.playsThisHour;
  }
}

TEST(AdFrequencyPolicy, CapsAndSpacingOfSeven) {
  auto rules = rulesOf(R"([{"from":"9:00","to":"17:00","plays_per_hour":2},
                           {"from":"8:00","to":"12:00","plays_per_hour":5},
                           {"from":"13:00","to":"14:00","plays_per_hour":9}])");
  EXPECT_EQ(AdFrequencyPolicy::playsPerHourNow(rules, monday(10, 0)), 5);
  EXPECT_EQ(AdFrequencyPolicy::playsPerHourNow(rules, monday(12, 0)), 2);
  EXPECT_EQ(AdFrequencyPolicy::playsPerHourNow(rules, monday(18, 0)), std::nullopt);
  EXPECT_EQ(AdFrequencyPolicy::rulesCovering(rules, monday(13, 0)).size(), 2u);

  // 3,600,000 / 7 = 514,285 ms; blocked while below 0.9 of that, 462,856.5 ms.
  const WallTime now = monday(10, 0);
  EXPECT_EQ(AdFrequencyPolicy::blockReason(7, now - milliseconds(462'856), now, 1), "spacing");
  EXPECT_EQ(AdFrequencyPolicy::blockReason(7, now - milliseconds(462'857), now, 1), std::nullopt);
  EXPECT_EQ(AdFrequencyPolicy::blockReason(7, now - milliseconds(462'857), now, 7), "hourly_cap");
  EXPECT_EQ(AdFrequencyPolicy::blockReason(std::nullopt, now, now, 100), std::nullopt);
}

class AdPlayCounterTest : public ::testing::Test {
 protected:
  lvtest::TempHome home;
  AdPlayCounter counter;
  std::vector<ordered_json> capFour = rulesOf(R"([{"from":"0:00","to":"24:00","plays_per_hour":4}])");
};

TEST_F(AdPlayCounterTest, HourlyCountAndSpacing) {
  EXPECT_EQ(counter.blockReasonFor("T7", {}, monday(10, 0)), std::nullopt);
  for (int m : {5, 20, 35, 50}) counter.recordStart("T7", monday(10, m));
  EXPECT_EQ(counter.playsThisHour("T7", monday(10, 55)), 4);
  EXPECT_EQ(counter.blockReasonFor("T7", capFour, monday(10, 55)), "hourly_cap");
  EXPECT_EQ(counter.blockReasonFor("", capFour, monday(10, 55)), std::nullopt);
  EXPECT_EQ(counter.blockReasonFor("T7", {}, monday(10, 55)), std::nullopt);
  EXPECT_EQ(counter.blockReasonFor("other", capFour, monday(10, 55)), std::nullopt);

  // The next clock hour no longer counts the starts, but the last one still spaces.
  EXPECT_EQ(counter.playsThisHour("T7", monday(11, 0)), 0);
  EXPECT_EQ(counter.blockReasonFor("T7", capFour, monday(11, 0)), "spacing");
  EXPECT_EQ(counter.blockReasonFor("T7", capFour, monday(11, 4)), std::nullopt);
  EXPECT_EQ(counter.lastPlayStart("T7"), monday(10, 50));

  counter.recordStart("T7", monday(11, 5));
  EXPECT_EQ(counter.playsThisHour("T7", monday(11, 6)), 1);
}

TEST_F(AdPlayCounterTest, RetentionOfTwoHours) {
  const WallTime t0 = monday(8, 0);
  counter.recordStart("dropped", t0 - milliseconds(1));
  counter.recordStart("kept", t0);
  counter.recordStart("now", t0 + std::chrono::hours(2));
  EXPECT_EQ(counter.lastPlayStart("kept"), t0);
  EXPECT_EQ(counter.lastPlayStart("dropped"), std::nullopt);
  counter.recordStart("now", t0 + std::chrono::hours(2) + milliseconds(1));
  EXPECT_EQ(counter.lastPlayStart("kept"), std::nullopt);
  EXPECT_TRUE(counter.lastPlayStart("now"));
}

// A clock corrected backwards leaves starts dated in the future: they neither count nor space,
// and the next start drops them.
TEST_F(AdPlayCounterTest, StartsDatedInTheFutureAreDiscarded) {
  auto capOne = rulesOf(R"([{"from":"0:00","to":"24:00","plays_per_hour":1}])");
  counter.recordStart("T7", monday(10, 40));
  counter.recordStart("T8", monday(10, 41));
  EXPECT_EQ(counter.blockReasonFor("T7", capOne, monday(10, 45)), "hourly_cap");
  // Set back to 10:10 of the same hour.
  EXPECT_EQ(counter.playsThisHour("T7", monday(10, 10)), 0);
  EXPECT_EQ(counter.blockReasonFor("T7", capOne, monday(10, 10)), std::nullopt);

  counter.recordStart("T7", monday(10, 10));
  EXPECT_EQ(counter.playsThisHour("T7", monday(10, 11)), 1);
  EXPECT_EQ(counter.lastPlayStart("T7"), monday(10, 10));
  EXPECT_EQ(counter.lastPlayStart("T8"), std::nullopt);
}

TEST_F(AdPlayCounterTest, StoredFormAndLoad) {
  counter.recordStart("T7", localTime(2025, 3, 1, 14, 5));
  counter.recordStart("T7", localTime(2025, 3, 1, 14, 30));
  const int64_t last = std::chrono::duration_cast<milliseconds>(localTime(2025, 3, 1, 14, 30).time_since_epoch()).count();
  auto stored = Preferences::instance().getString("ad_play_counter_v1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::parse(*stored), (json{{"T7", {{"hour", "2025-3-1-14"}, {"count", 2}, {"last", last}}}}));

  // A later process reads the stored counts once.
  Preferences::resetForTests();
  AdPlayCounter later;
  EXPECT_TRUE(later.load().isDone());
  EXPECT_EQ(later.playsThisHour("T7", localTime(2025, 3, 1, 14, 40)), 2);
  // Read at most once per process.
  Preferences::instance().setString("ad_play_counter_v1", R"({"T9":{"hour":"x","count":1,"last":1}})");
  (void)later.load();
  EXPECT_EQ(later.lastPlayStart("T9"), std::nullopt);
}

TEST_F(AdPlayCounterTest, LoadSkipsWhatIsNoEntry) {
  Preferences::instance().setString(
      "ad_play_counter_v1", R"({"T1":{"hour":"2025-3-1-14","count":3,"last":1740837600000},"T2":5,"T3":[1]})");
  counter.recordStart("T1", fromMillis(1740837600000 + 60'000));  // recorded before the load
  (void)counter.load();
  EXPECT_EQ(counter.lastPlayStart("T1"), fromMillis(1740837600000 + 60'000));
  EXPECT_EQ(counter.lastPlayStart("T2"), std::nullopt);

  AdPlayCounter junk;
  Preferences::instance().setString("ad_play_counter_v1", "not json");
  (void)junk.load();
  EXPECT_EQ(junk.lastPlayStart("T1"), std::nullopt);
  EXPECT_FALSE(Preferences::instance().containsKey("ad_play_counter_v1"));  // unreadable: removed
  Preferences::instance().setString("ad_play_counter_v1", R"({"T1":{"hour":"h","count":"many","last":1e300}})");
  AdPlayCounter odd;
  (void)odd.load();
  EXPECT_EQ(odd.lastPlayStart("T1"), std::nullopt);
  EXPECT_EQ(odd.playsThisHour("T1", monday(10, 0)), 0);
}
