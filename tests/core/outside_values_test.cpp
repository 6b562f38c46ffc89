// Values that pages and other outside parties send: numbers before they are converted, text
// before it goes into a log line, secrets before they are compared, origins before they are trusted.
#include <gtest/gtest.h>

#include <limits>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/outside_values.hpp"
#include "utils/page_origin.hpp"

namespace {

using lv::json;

TEST(OutsideValues, NumbersAreTruncatedOnlyWhenFiniteAndInRange) {
  struct Case {
    const char* text;
    std::optional<long long> whole;
  } cases[] = {{"3", 3},
               {"-3.9", -3},
               {"4.99", 4},
               {"9007199254740991", 9007199254740991LL},
               {"-9007199254740991", -9007199254740991LL},
               {"9007199254740992", std::nullopt},
               {"18446744073709551615", std::nullopt},
               {"1e300", std::nullopt},
               {"-1e300", std::nullopt},
               {"\"5\"", std::nullopt},
               {"true", std::nullopt},
               {"null", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lv::truncatedWhole(json::parse(c.text)), c.whole);
  }
  EXPECT_FALSE(lv::truncatedWhole(json(std::numeric_limits<double>::infinity())).has_value());
  EXPECT_FALSE(lv::truncatedWhole(json(std::numeric_limits<double>::quiet_NaN())).has_value());
}

TEST(OutsideValues, ControlCharactersAreEscapedForLogLines) {
  EXPECT_EQ(lv::escapeControlCharacters("plain text · ü"), "plain text · ü");
  EXPECT_EQ(lv::escapeControlCharacters("a\nfake line\r\tend"), "a\\nfake line\\r\\tend");
  EXPECT_EQ(lv::escapeControlCharacters(std::string("\x1b[31mred\x7f", 9) + std::string(1, '\0')),
            "\\u001b[31mred\\u007f\\u0000");
  EXPECT_EQ(lv::escapeControlCharacters("\xc2\x9b" "c1"), "\\u009bc1");
  EXPECT_EQ(lv::escapeControlCharacters("back\\slash"), "back\\\\slash");
}

TEST(OutsideValues, SecretsCompareWhole) {
  EXPECT_TRUE(lv::sameSecret("Bearer abc=", "Bearer abc="));
  EXPECT_FALSE(lv::sameSecret("Bearer abc", "Bearer abc="));
  EXPECT_FALSE(lv::sameSecret("Bearer abd=", "Bearer abc="));
  EXPECT_FALSE(lv::sameSecret("", "Bearer "));
}

TEST(OutsideValues, OriginsOfAddresses) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {{"https://Apps.Example/web-app-instance-offline/1?x=1", "https://apps.example"},
               {"HTTPS://apps.example:443/a", "https://apps.example"},
               {"http://apps.example:80/a", "http://apps.example"},
               {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
               {"http://[::1]:9/a", "http://[::1]:9"},
               {"lumenvia-local://media-cache/a.html", "lumenvia-local://media-cache"},
               {"data:text/html,hi", std::nullopt},
               {"not a url", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(lv::originOf(c.url), c.origin);
  }
  EXPECT_TRUE(lv::sameOrigin("https://a.example/x", "https://a.example:443/y?z"));
  EXPECT_FALSE(lv::sameOrigin("https://a.example/x", "http://a.example/x"));
  EXPECT_FALSE(lv::sameOrigin("https://a.example/x", "https://b.example/x"));
  EXPECT_FALSE(lv::sameOrigin("data:text/html,a", "data:text/html,a"));
}

}  // namespace
