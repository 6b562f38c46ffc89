// The routing scan of received messages agrees with the bounded JSON parser on validity and
// reads the top-level "action" as the parser would.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_scan.hpp"

namespace {
// An object nested `levels` deep: {"a":{"a":...{"a":1}...}}.
std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(static_cast<size_t>(levels), '}');
}
}  // namespace

TEST(JsonScan, AgreesWithTheParserOnValidity) {
  const std::string cases[] = {
      "{}", "[]", "0", "-0.5e+10", "\"text\"", "true", "null", " {\"a\" : [1, 2, {\"b\": null}]} ",
      R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})", "{\"é\":\"ü€😀\"}",
      // invalid
      "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "01", "1.", ".5", "1e", "-", "+1", "tru",
      "nul", "{} {}", "[1] x", "\"open", "\"bad \\x escape\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", std::string("\"a\x01\""), "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xff\"", "[[[[[[[[[[]]]]]]]]]", "[[[[]]]", "{\"a\":{\"b\":[}]}",
      // numbers at and beyond the range of a double
      "1.7976931348623157e308", "[-1e308, 4.9e-324, 1e-400]", "1e309", "[-1e400]", std::string(400, '9'),
      "18446744073709551616", "-9223372036854775809",
      // nesting at the bound and beyond it, in lists and in objects
      std::string(lv::kJsonDepthLimit, '[') + std::string(lv::kJsonDepthLimit, ']'),
      std::string(lv::kJsonDepthLimit + 1, '[') + std::string(lv::kJsonDepthLimit + 1, ']'),
      std::string(100000, '[') + std::string(100000, ']'), nested(lv::kJsonDepthLimit), nested(lv::kJsonDepthLimit + 1),
  };
  for (const auto& text : cases)
    EXPECT_EQ(lv::scanJson(text).valid, lv::parseJson(text).has_value()) << text.substr(0, 80);
}

TEST(JsonScan, ReadsOnlyTheTopLevelActionText) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"action":"click","x":1})", "click"},
      {R"({"data":{"action":"click"},"action":"publish_campaign"})", "publish_campaign"},
      {R"({"data":{"action":"click"}})", std::nullopt},
      {R"({"action":{"name":"click"}})", std::nullopt},
      {R"({"action":["click"]})", std::nullopt},
      {R"({"action":7})", std::nullopt},
      {R"([{"action":"click"}])", std::nullopt},
      {R"({"\u0061ction":"cl\u0069ck"})", "click"},
      {R"({"action":"click")", std::nullopt},  // not valid JSON
      {R"("action")", std::nullopt},
  };
  for (const auto& [text, action] : cases) {
    auto scan = lv::scanJson(text);
    EXPECT_EQ(scan.action, action) << text;
    if (scan.valid && scan.action) {
      EXPECT_EQ(lv::json::parse(text)["action"], *action) << text;
    }
  }
}
