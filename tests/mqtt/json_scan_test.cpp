// The routing scan of received messages agrees with the full JSON parser on validity and reads
// the top-level "action" as the parser would.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_scan.hpp"

TEST(JsonScan, AgreesWithTheParserOnValidity) {
  const std::string cases[] = {
      "{}", "[]", "0", "-0.5e+10", "\"text\"", "true", "null", " {\"a\" : [1, 2, {\"b\": null}]} ",
      R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})", "{\"é\":\"ü€😀\"}",
      // invalid
      "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "01", "1.", ".5", "1e", "-", "+1", "tru",
      "nul", "{} {}", "[1] x", "\"open", "\"bad \\x escape\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", std::string("\"a\x01\""), "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xff\"", "[[[[[[[[[[]]]]]]]]]", "[[[[]]]", "{\"a\":{\"b\":[}]}",
  };
  for (const auto& text : cases) EXPECT_EQ(lv::scanJson(text).valid, lv::json::accept(text)) << text;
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
