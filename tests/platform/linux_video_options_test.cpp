// The video backend's options from the environment.
#include <gtest/gtest.h>

#include "utils/linux_video_options.hpp"

TEST(LinuxVideoOptions, SizeLimitsOnlyWhenBothAreIntegersFrom64To8192) {
  using lv::json;
  const json base = {{"platforms", json::array({"linux"})}};
  const json capped = {{"platforms", json::array({"linux"})}, {"maxWidth", 1920}, {"maxHeight", 1080},
                       {"fitMaxSize", true}};
  struct Case {
    std::map<std::string, std::string> env;
    json expected;
  };
  const Case cases[] = {
      {{}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "1920"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, capped},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "1920"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "63"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "1920"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "9000"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "wide"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "1920.0"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "0x780"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", ""}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "1080"}}, base},
      {{{"LUMENVIA_VIDEO_MAX_WIDTH", "64"}, {"LUMENVIA_VIDEO_MAX_HEIGHT", "8192"}},
       {{"platforms", json::array({"linux"})}, {"maxWidth", 64}, {"maxHeight", 8192}, {"fitMaxSize", true}}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(lv::linuxVideoOptions(c.env), c.expected);
  }
}

TEST(LinuxVideoOptions, ReadsTheProcessEnvironment) {
  setenv("LUMENVIA_VIDEO_MAX_WIDTH", "1280", 1);
  setenv("LUMENVIA_VIDEO_MAX_HEIGHT", "720", 1);
  auto options = lv::linuxVideoOptions(lv::processEnvironment());
  unsetenv("LUMENVIA_VIDEO_MAX_WIDTH");
  unsetenv("LUMENVIA_VIDEO_MAX_HEIGHT");
  EXPECT_EQ(options.value("maxWidth", 0), 1280);
  EXPECT_EQ(options.value("maxHeight", 0), 720);
}
