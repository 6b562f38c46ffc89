// ISO-8601 texts: writing UTC, local and revision texts, and reading them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/time_format.hpp"

using namespace lv;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {

// Runs the test in a zone with daylight saving time, so local and UTC differ.
class TimeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> old_;
};

TEST_F(TimeFormatTest, WritesUtcLocalAndRevisionTexts) {
  WallTime t = utcTime(2026, 12, 14, 10, 33, 51) + microseconds(123456);
  EXPECT_EQ(isoUtcMillis(t), "2026-12-14T10:33:51.123Z");
  EXPECT_EQ(isoLocal(t), "2026-12-14T11:33:51.123456");
  EXPECT_EQ(isoLocal(t - microseconds(456)), "2026-12-14T11:33:51.123");
  EXPECT_EQ(localDateTimeText(t), "2026-12-14 11:33:51.123456");
  EXPECT_EQ(isoLocal(utcTime(2026, 7, 1, 22, 0, 0)), "2026-07-02T00:00:00.000");  // summer time
  EXPECT_EQ(revisionText(t), std::to_string(toMicros(t)));
  EXPECT_EQ(isoUtcMillis(fromMillis(-1)), "1969-12-31T23:59:59.999Z");
}

TEST_F(TimeFormatTest, ReadsTheFormsItWritesAndOthersCommonOnTheWire) {
  WallTime base = utcTime(2026, 12, 14, 10, 33, 51);
  const std::vector<std::pair<std::string, WallTime>> good = {
      {"2026-12-14T10:33:51.123Z", base + milliseconds(123)},
      {"2026-12-14T10:33:51.123456Z", base + microseconds(123456)},
      {"2026-12-14T10:33:51.1234567891Z", base + microseconds(123456)},
      {"2026-12-14T10:33:51Z", base},
      {"2026-12-14 10:33:51z", base},
      {"2026-12-14T10:33Z", base - std::chrono::seconds(51)},
      {"2026-12-14T12:33:51+02:00", base},
      {"2026-12-14T12:33:51+0200", base},
      {"2026-12-14T05:03:51-05:30", base},
      {"2026-12-14T10:33:51+00", base},
      {"  2026-12-14T10:33:51Z  ", base},
      {"2026-12-14T11:33:51.123", base + milliseconds(123)},  // local (UTC+1 in December)
      {"2026-12-14", utcTime(2026, 12, 13, 23, 0, 0)},         // local midnight
      {"2026-07-02T00:00:00", utcTime(2026, 7, 1, 22, 0, 0)},  // local, summer time
  };
  for (const auto& [text, expected] : good) {
    auto got = parseIsoDateTime(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(toMicros(*got), toMicros(expected)) << text;
  }
  for (std::string bad : {"", "2026", "2026-13-01", "2026-00-10", "2026-12-32", "2026-12-14T25:00", "2026-12-14T10:60",
                          "14.12.2026", "2026/12/14", "2026-12-14T10:33:51+2", "2026-12-14T10:33:51Zjunk",
                          "2026-12-14T", "2026-12-14T10:33:51.", "2026-12-14X10:33"}) {
    EXPECT_FALSE(parseIsoDateTime(bad)) << bad;
  }
  WallTime now = utcTime(2027, 3, 28, 1, 59, 59) + microseconds(987654);
  EXPECT_EQ(toMicros(*parseIsoDateTime(isoLocal(now))), toMicros(now));
  EXPECT_EQ(toMicros(*parseIsoDateTime(isoUtcMillis(now))), toMicros(now) - 654);
}

}  // namespace
