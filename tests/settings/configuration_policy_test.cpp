#include <gtest/gtest.h>

#include "core/time_format.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/configuration_policy.hpp"

using lv::ordered_json;

namespace {

// Monday 5 January 2026 is day 5; Friday is the 9th, Saturday the 10th.
lv::WallTime at(int day, int hour, int minute) { return lv::localTime(2026, 1, day, hour, minute, 30); }

template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

ordered_json windows(const std::string& text) { return ordered_json::parse(text); }

}  // namespace

TEST(ConfigurationWindow, Table) {
  struct Case {
    const char* windows;
    int day, hour, minute;
    bool inside;
  };
  const Case cases[] = {
      {"[]", 9, 3, 0, true},
      // Overnight, Friday only: Friday evening and the small hours of Saturday.
      {R"([{"from":"22:00","to":"06:00","days":"0000010"}])", 9, 23, 30, true},
      {R"([{"from":"22:00","to":"06:00","days":"0000010"}])", 10, 5, 59, true},
      {R"([{"from":"22:00","to":"06:00","days":"0000010"}])", 10, 6, 0, false},
      {R"([{"from":"22:00","to":"06:00","days":"0000010"}])", 10, 23, 30, false},
      {R"([{"from":"22:00","to":"06:00","days":"0000010"}])", 9, 5, 0, false},
      // from == to: the whole day.
      {R"([{"from":"08:00","to":"08:00"}])", 5, 0, 0, true},
      {R"([{"from":"08:00","to":"08:00"}])", 5, 23, 59, true},
      {R"([{"from":"08:00","to":"17:00"}])", 5, 8, 0, true},
      {R"([{"from":"08:00","to":"17:00"}])", 5, 16, 59, true},
      {R"([{"from":"08:00","to":"17:00"}])", 5, 17, 0, false},
      // The default window is 00:00 to 23:59, so 23:59 itself is outside.
      {R"([{}])", 5, 23, 58, true},
      {R"([{}])", 5, 23, 59, false},
      {R"([{"from":null,"to":null,"days":null}])", 5, 12, 0, true},
      // A days list reads as its first entry: Sunday to Thursday.
      {R"([{"days":["1111100"]}])", 5, 12, 0, true},
      {R"([{"days":["1111100"]}])", 9, 12, 0, false},
      // Later windows are only looked at when the earlier ones do not match.
      {R"([{"from":"08:00","to":"17:00"},{"from":"9:00"}])", 5, 9, 0, true},
      {R"([{"from":"08:00","to":"17:00","days":"0000000"},{"from":"12:00","to":"13:00"}])", 5, 12, 30, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lv::inConfigurationWindow(windows(c.windows), at(c.day, c.hour, c.minute)), c.inside)
        << c.windows << " on day " << c.day << " at " << c.hour << ":" << c.minute;
}

TEST(ConfigurationWindow, FormatErrors) {
  auto check = [](const std::string& list, lv::WallTime moment) {
    return errorOf([&] { lv::inConfigurationWindow(windows(list), moment); });
  };
  EXPECT_EQ(check(R"([{"from":"9:00","to":"17:00"}])", at(5, 10, 0)), "FormatException: Expected HH:mm");
  EXPECT_EQ(check(R"([{"from":"24:00"}])", at(5, 10, 0)), "FormatException: Invalid time");
  EXPECT_EQ(check(R"([{"from":"08:60"}])", at(5, 10, 0)), "FormatException: Invalid time");
  EXPECT_EQ(check(R"([{"days":[]}])", at(5, 10, 0)), "FormatException: Expected Sunday-first 7-day mask");
  EXPECT_EQ(check(R"([{"days":"111111"}])", at(5, 10, 0)), "FormatException: Expected Sunday-first 7-day mask");
  EXPECT_EQ(check(R"([{"days":"11111x1"}])", at(5, 10, 0)), "FormatException: Expected Sunday-first 7-day mask");
  // The mask is read only once the times match.
  EXPECT_EQ(check(R"([{"from":"08:00","to":"09:00","days":"111111"}])", at(5, 10, 0)), "no error");
  EXPECT_NE(check(R"(["08:00"])", at(5, 10, 0)).find("TypeError"), std::string::npos);
}

TEST(ConfigurationWindow, NextStart) {
  ordered_json mondays = windows(R"([{"from":"09:00","to":"17:00","days":"0100000"}])");
  EXPECT_EQ(lv::nextConfigurationStart(mondays, at(5, 10, 0)), lv::localTime(2026, 1, 12, 9, 0));
  EXPECT_EQ(lv::nextConfigurationStart(mondays, at(5, 8, 0)), lv::localTime(2026, 1, 5, 9, 0));
  // A malformed mask counts as every day here.
  ordered_json sixDays = windows(R"([{"from":"09:00","days":"010000"}])");
  EXPECT_EQ(lv::nextConfigurationStart(sixDays, at(5, 10, 0)), lv::localTime(2026, 1, 6, 9, 0));
  // The earliest of several windows; windows without a readable start are skipped.
  ordered_json several = windows(R"([{"from":"9:00"},"x",{"to":"10:00"},{"from":"18:30"},{"from":"12:00"}])");
  EXPECT_EQ(lv::nextConfigurationStart(several, at(5, 10, 0)), lv::localTime(2026, 1, 5, 12, 0));
  EXPECT_EQ(lv::nextConfigurationStart(windows(R"([{"from":"bad"}])"), at(5, 10, 0)), std::nullopt);
  EXPECT_EQ(lv::nextConfigurationStart(windows("[]"), at(5, 10, 0)), std::nullopt);
  // No allowed day at all in the eight days.
  EXPECT_EQ(lv::nextConfigurationStart(windows(R"([{"from":"09:00","days":"0000000"}])"), at(5, 10, 0)),
            std::nullopt);
}

TEST(ConfigurationPercent, Table) {
  EXPECT_EQ(lv::configurationPercent(0), 0);
  EXPECT_EQ(lv::configurationPercent(100), 100);
  EXPECT_EQ(lv::configurationPercent("75"), 75);
  EXPECT_EQ(lv::configurationPercent(75.0), 75);
  EXPECT_EQ(lv::configurationPercent("50.0"), 50);
  for (const ordered_json& bad : {ordered_json(-1), ordered_json(101), ordered_json(50.5), ordered_json("loud"),
                                  ordered_json(true), ordered_json(nullptr), ordered_json("")}) {
    EXPECT_EQ(errorOf([&] { lv::configurationPercent(bad); }),
              "FormatException: Expected a whole percentage from 0 to 100")
        << bad.dump();
  }
}
