// The bounded reader of outside JSON: nesting up to the bound reads, one level more is refused
// (in lists and in objects, at any size), as are numbers beyond a double and invalid UTF-8;
// refusal texts stay short and valid; a refused object's top level can still be read; a text
// beyond the size bound is refused unread; large texts are read off the main loop, in order;
// values are written out whatever bytes their texts hold.
#include <gtest/gtest.h>

#include <glib.h>

#include "core/json.hpp"
#include "core/json_decoding.hpp"
#include "core/json_text.hpp"

namespace {

std::string deepList(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
std::string deepObject(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(static_cast<size_t>(levels), '}');
}

bool validUtf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

}  // namespace

TEST(JsonBounds, NestingUpToTheBoundReadsOneLevelMoreIsRefused) {
  const int limit = lv::kJsonDepthLimit;
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {deepList(limit), true},
      {deepObject(limit), true},
      {"{\"x\":" + deepList(limit - 1) + "}", true},
      {deepList(limit + 1), false},
      {deepObject(limit + 1), false},
      {"{\"x\":" + deepList(limit) + "}", false},
      {"[1,{\"a\":[" + deepObject(limit) + "]}]", false},
      {deepList(1000000), false},
      {deepObject(200000), false},
      {std::string(1000000, '['), false},  // never closed: refused for depth before the end is seen
  };
  for (const Case& c : cases) {
    std::string why;
    auto value = lv::parseJson(c.text, &why);
    EXPECT_EQ(value.has_value(), c.reads) << c.text.substr(0, 60) << " " << why;
    EXPECT_EQ(lv::parseOrderedJson(c.text).has_value(), c.reads);
    if (!c.reads && c.text.size() > 2 * static_cast<size_t>(limit) + 10) {
      EXPECT_EQ(why, "JSON nested deeper than 200 levels");
      EXPECT_THROW(lv::decodeJson(c.text), lv::JsonTooDeep);
    }
    if (value) {
      EXPECT_EQ(lv::decodeJson(value->dump()), *value);  // a value that reads can be copied and encoded
    }
  }
}

TEST(JsonBounds, NumbersBeyondADoubleAndInvalidUtf8AreRefusedWithShortValidTexts) {
  struct Case {
    std::string text;
    const char* refusal;  // nullptr: it reads
  };
  const Case cases[] = {
      {"1.7976931348623157e308", nullptr},
      {"[4.9e-324, 1e-400, -0.0]", nullptr},
      {"18446744073709551616", nullptr},  // beyond 64 bits, read as a double
      {"1e309", "number overflow"},
      {"{\"n\":-1e400}", "number overflow"},
      {std::string(400, '9'), "number overflow"},
      {"1" + std::string(3000000, '0'), "number overflow"},
      {"\"\xff\"", "ill-formed UTF-8"},
      {"\"\xc3\"", "ill-formed UTF-8"},
      {"\"\xed\xa0\x80\"", "ill-formed UTF-8"},  // an encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "ill-formed UTF-8"},  // beyond U+10FFFF
      {"\"" + std::string(3000000, 'a') + "\xfe\"", "ill-formed UTF-8"},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\"", nullptr},
      {"<html>busy</html>", "syntax error"},
  };
  for (const Case& c : cases) {
    std::string why;
    auto value = lv::parseJson(c.text, &why);
    SCOPED_TRACE(c.text.substr(0, 40));
    if (!c.refusal) {
      EXPECT_TRUE(value.has_value()) << why;
      continue;
    }
    EXPECT_FALSE(value.has_value());
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    EXPECT_LE(why.size(), 400u);
    EXPECT_TRUE(validUtf8(why)) << why;
  }
  // Not JSON stays the decoder's own error, which callers may tell apart.
  EXPECT_THROW(lv::decodeJson("<html>"), lv::json::parse_error);
  EXPECT_THROW(lv::decodeJson("\"\xff\""), lv::json::parse_error);
  EXPECT_THROW(lv::decodeOrderedJson("1e999"), lv::json::out_of_range);
}

TEST(JsonBounds, TheTopLevelOfARefusedObjectReadsWithoutItsDeepValues) {
  const std::string text = R"({"action":"publish_campaign","sync_id":"s1","data":)" + deepList(500000) +
                           R"(,"n":{"a":[1]},"count":3,"sync":null})";
  auto top = lv::shallowJsonObject(text);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, lv::json::parse(R"({"action":"publish_campaign","sync_id":"s1","count":3,"sync":null})"));
  EXPECT_FALSE(lv::shallowJsonObject(deepList(10)).has_value());
  EXPECT_FALSE(lv::shallowJsonObject("<html>").has_value());
}

// A text the decoder refuses for one bad spot still names its action and sync id, so that the
// sender can be told why: the members that read on their own are kept, the others left out.
TEST(JsonBounds, TheReadableTopLevelOfAnUndecodableTextIsKept) {
  const std::string head = R"({"action":"publish_campaign","sync_id":"s9",)";
  const std::string hugeNumber = std::string(10 * 1024 * 1024, '9');
  struct Case {
    std::string text;
    std::string top;
  } cases[] = {
      {head + "\"data\":{\"t\":\"caf\xe9\"}}", R"({"action":"publish_campaign","sync_id":"s9"})"},
      {head + R"("data":{"t":"\ud800"},"n":2})", R"({"action":"publish_campaign","sync_id":"s9","n":2})"},
      {head + std::string("\"data\":[\"a") + '\0' + "b\"]}", R"({"action":"publish_campaign","sync_id":"s9"})"},
      {head + "\"big\":" + hugeNumber + "}", R"({"action":"publish_campaign","sync_id":"s9"})"},
      {head + "\"bad\":\"\xff\",\"ok\":true}", R"({"action":"publish_campaign","sync_id":"s9","ok":true})"},
      // Cut off: the members before the cut.
      {R"({"action":"a","n":1)", R"({"action":"a","n":1})"},
      {R"({"action":"a","data":{"x":[1,)", R"({"action":"a"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    lv::JsonReading reading = lv::readJson(c.text);
    EXPECT_FALSE(reading.value.has_value());
    EXPECT_TRUE(reading.refusal);
    ASSERT_TRUE(reading.topLevel.has_value());
    EXPECT_EQ(*reading.topLevel, lv::json::parse(c.top));
  }
}

TEST(JsonBounds, OneLongListOfSmallObjectsReadsInOnePass) {
  // 300,000 empty objects: a reader that walks the list again after each element takes minutes.
  std::string text = "[{}";
  for (int i = 1; i < 300000; ++i) text += ",{}";
  text += "]";
  auto value = lv::parseJson(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->size(), 300000u);
  auto top = lv::shallowJsonObject(R"({"action":"x","rows":)" + text + "}");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, lv::json::parse(R"({"action":"x"})"));
}

TEST(JsonBounds, ATextBeyondTheSizeBoundIsRefusedUnreadButItsTopLevelStillReads) {
  std::string text = R"({"action":"publish_campaign","sync_id":"big","data":[")";
  text += std::string(lv::kJsonTextLimit, 'x') + "\"]}";
  EXPECT_THROW(lv::decodeJson(text), lv::JsonTooLarge);
  lv::JsonReading reading = lv::readJson(text);
  EXPECT_FALSE(reading.value.has_value());
  ASSERT_TRUE(reading.topLevel.has_value());
  EXPECT_EQ(*reading.topLevel, lv::json::parse(R"({"action":"publish_campaign","sync_id":"big"})"));
  EXPECT_NE(lv::describeError(reading.refusal).find("longer than"), std::string::npos);

  lv::JsonReading deep = lv::readJson(R"({"action":"a","x":)" + deepList(300) + "}");
  ASSERT_TRUE(deep.topLevel.has_value());
  EXPECT_EQ(lv::describeError(deep.refusal), "JSON nested deeper than 200 levels");
  lv::JsonReading broken = lv::readJson("<html>");
  EXPECT_FALSE(broken.value || broken.topLevel);
  EXPECT_TRUE(broken.refusal);
}

TEST(JsonText, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  const lv::json value = {{"name", std::string("caf\xe9.jpg")}, {"list", {std::string("\xff\xfe"), "ok"}}};
  EXPECT_EQ(lv::encodeJson(value), "{\"list\":[\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"ok\"],\"name\":\"caf\xEF\xBF\xBD.jpg\"}");
  EXPECT_EQ(lv::encodeJson(lv::ordered_json(value)), lv::encodeJson(value));
  EXPECT_EQ(lv::textForm(value["list"]), "[\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"ok\"]");
}

TEST(OrderedJsonReader, LargeTextsAreReadOffTheLoopAndEveryResultComesInOrder) {
  lv::OrderedJsonReader reader;
  std::string large = "[{}";
  while (large.size() < 4 * lv::OrderedJsonReader::kOffLoopBytes) large += ",{}";
  large += "]";
  std::vector<std::string> order;
  auto note = [&](const std::string& name, lv::Future<std::shared_ptr<lv::JsonReading>> f) {
    f.onDone([&order, name] { order.push_back(name); });
    return f;
  };
  auto first = note("small", reader.read(lv::shareText("{\"n\":1}")));
  EXPECT_TRUE(first.isDone());  // nothing ahead of it: read at once
  auto second = note("large", reader.read(lv::shareText(large)));
  auto third = note("broken", reader.read(lv::shareText("{")));
  EXPECT_FALSE(second.isDone());
  EXPECT_FALSE(third.isDone());  // read, but handed over after the large one
  gint64 limit = g_get_monotonic_time() + 30'000'000;
  while (!third.isDone() && g_get_monotonic_time() < limit) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order, (std::vector<std::string>{"small", "large", "broken"}));
  ASSERT_TRUE(second.await_resume()->value.has_value());
  EXPECT_EQ(second.await_resume()->value->size(), large.size() / 3);
  EXPECT_FALSE(third.await_resume()->value.has_value());
}
