// Reading a data-feed binding, and picking rows and cells of a feed document.
#include <gtest/gtest.h>

#include "services/data_feed_binding.hpp"

namespace {

using lv::FeedBinding;
using lv::FeedRules;
using lv::json;
using lv::ordered_json;

FeedBinding bindingOf(const char* text) {
  auto b = FeedBinding::fromJson(ordered_json::parse(text));
  if (!b) throw std::runtime_error(std::string("no binding: ") + text);
  return *b;
}

// A feed of five rows (order_index 1..5) with a "name" and a "price" column; "price" is keyed by
// the column's id in the rows, "name" by its name.
json menu() {
  return json::parse(R"({"dataFeed":{
    "columns":[{"id":"c1","name":"name"},7,{"id":"c2","name":"Price"}],
    "rows":[{"order_index":3,"column_values":{"name":"Tea","c2":"2"}},
            {"order_index":1,"column_values":{"name":"Coffee","c2":"3"}},
            "junk",
            {"order_index":5,"column_values":{"name":"Cake","c2":"4"}},
            {"order_index":2,"column_values":{"name":"Juice","c2":"3"}},
            {"order_index":4,"column_values":{"name":"Water","c2":"1"}}]}})");
}

TEST(FeedBindingReading, RequiredFieldsAndDefaults) {
  EXPECT_FALSE(FeedBinding::fromJson(ordered_json::parse(R"({"feedId":"f1"})")));
  EXPECT_FALSE(FeedBinding::fromJson(ordered_json::parse(R"({"feedId":"  ","columnId":"c"})")));
  EXPECT_FALSE(FeedBinding::fromJson(ordered_json::parse(R"({"feedId":null,"columnId":"c"})")));
  EXPECT_FALSE(FeedBinding::fromJson(ordered_json::parse(R"(["f1","c1"])")));

  FeedBinding b = bindingOf(R"({"feedId":" f1 ","columnId":7})");
  EXPECT_EQ(b.feedId, " f1 ");  // kept untrimmed
  EXPECT_EQ(b.columnId, "7");
  EXPECT_EQ(b.rowMode, "all");
  EXPECT_EQ(b.initialRow, 1);
  EXPECT_EQ(b.step, 1);
  EXPECT_EQ(b.cycleDuration, 30);
  EXPECT_FALSE(b.enableCycleReset);
  EXPECT_EQ(b.fixedRow(), std::nullopt);
}

TEST(FeedBindingReading, WholeNumbersAndTheirFloors) {
  struct Case {
    const char* value;
    long long cycle, step, initial;
  };
  for (const Case& c : std::vector<Case>{{R"("abc")", 30, 1, 1},
                                         {"0", 1, 1, 0},
                                         {"-5", 1, 1, -5},
                                         {"7.9", 7, 7, 7},
                                         {R"(" 12 ")", 12, 12, 12},
                                         {"true", 30, 1, 1},
                                         {"1e300", 9000000000000000000LL, 9000000000000000000LL, 9000000000000000000LL}}) {
    std::string text = std::string(R"({"feedId":"f","columnId":"c","cycleDuration":)") + c.value +
                       ",\"step\":" + c.value + ",\"initialRow\":" + c.value + "}";
    FeedBinding b = bindingOf(text.c_str());
    EXPECT_EQ(b.cycleDuration, c.cycle) << c.value;
    EXPECT_EQ(b.step, c.step) << c.value;
    EXPECT_EQ(b.initialRow, c.initial) << c.value;
  }
  EXPECT_TRUE(bindingOf(R"({"feedId":"f","columnId":"c","enableCycleReset":true})").enableCycleReset);
  EXPECT_FALSE(bindingOf(R"({"feedId":"f","columnId":"c","enableCycleReset":"true"})").enableCycleReset);
  EXPECT_EQ(bindingOf(R"({"feedId":"f","columnId":"c","rowMode":3})").fixedRow(), 3);
  EXPECT_EQ(bindingOf(R"({"feedId":"f","columnId":"c","rowMode":"match"})").fixedRow(), std::nullopt);
  EXPECT_EQ(bindingOf(R"({"feedId":"f","columnId":"c","rowMode":"third"})").fixedRow(), std::nullopt);
}

TEST(FeedRulesRows, OrderedByIndexStablyWithMissingIndexesFirst) {
  json doc = json::parse(R"({"columns":[{"id":"c","name":"n"}],"rows":[
      {"order_index":2,"column_values":{"n":"two"}},
      {"order_index":1,"column_values":{"n":"one"}},
      {"column_values":{"n":"none"}},
      {"order_index":"x","column_values":{"n":"text index"}},
      {"order_index":1,"column_values":{"n":"one again"}}]})");
  FeedBinding b = bindingOf(R"({"feedId":"f","columnId":"c"})");
  std::vector<std::string> order;
  for (long long i = 0; i < 5; ++i) order.push_back(FeedRules::valueAt(doc, b, i));
  EXPECT_EQ(order, (std::vector<std::string>{"none", "text index", "one", "one again", "two"}));
}

TEST(FeedRulesRows, FixedRowsCyclesAndMatches) {
  json doc = menu();
  const lv::FeedDocumentPtr read = lv::FeedDocument::of(doc);
  struct Case {
    const char* binding;
    long long index;
    std::string value;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"feedId":"f","columnId":"c1"})", 0, "Coffee"},
           {R"({"feedId":"f","columnId":"c1"})", 7, "Tea"},     // 7 mod 5
           {R"({"feedId":"f","columnId":"c1"})", -1, "Cake"},   // never negative
           {R"({"feedId":"f","columnId":"c2"})", 2, "2"},       // cell under the column's id
           {R"({"feedId":"f","columnId":"c1","rowMode":"3"})", 0, "Tea"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"3"})", 4, "Tea"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"0"})", 2, "Coffee"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"10"})", 0, ""},
           {R"({"feedId":"f","columnId":"nope"})", 0, ""},
           {R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"c2","matchValue":"3"})", 1, "Juice"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"c2","matchValue":"3"})", 2, "Coffee"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"c2","matchValue":""})", 4, "Cake"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"zz","matchValue":"3"})", 4, "Cake"},
           {R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"c2","matchValue":"9"})", 0, ""},
       }) {
    const FeedBinding b = bindingOf(c.binding);
    EXPECT_EQ(FeedRules::valueAt(doc, b, c.index), c.value) << c.binding << " @" << c.index;
    // The document as the store reads it once shows the same.
    EXPECT_EQ(lv::FeedSelection::make(read, b).valueAt(b, c.index), c.value) << c.binding << " @" << c.index;
  }
  FeedBinding stepped = bindingOf(R"({"feedId":"f","columnId":"c1","step":2})");
  EXPECT_EQ(FeedRules::next(doc, stepped, 4), 1);
  EXPECT_EQ(FeedRules::next(json::parse(R"({"rows":[]})"), stepped, 4), 4);
  EXPECT_EQ(FeedRules::valueAt(json::array(), stepped, 0), "");
  EXPECT_EQ(lv::FeedSelection::make(read, stepped).next(stepped, 4), 1);
  EXPECT_EQ(lv::FeedSelection::make(lv::FeedDocument::of(json::array()), stepped).valueAt(stepped, 0), "");
}

// Matching walks every row, so it is worked out once per document and match, and kept: the
// first element asks for it to be made (off the main loop), the next finds it ready.
TEST(FeedRulesRows, MatchesAreWorkedOutOncePerDocument) {
  const lv::FeedDocumentPtr read = lv::FeedDocument::of(menu());
  const FeedBinding all = bindingOf(R"({"feedId":"f","columnId":"c1"})");
  const FeedBinding match =
      bindingOf(R"({"feedId":"f","columnId":"c1","rowMode":"match","matchColumnId":"c2","matchValue":"3"})");
  ASSERT_TRUE(lv::FeedSelection::ready(read, all));
  EXPECT_EQ(lv::FeedSelection::ready(read, all)->rows.get(), &read->orderedRows());  // shared, not copied
  EXPECT_FALSE(lv::FeedSelection::ready(read, match));
  const lv::FeedSelection made = lv::FeedSelection::make(read, match);
  auto again = lv::FeedSelection::ready(read, match);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rows, made.rows);
  EXPECT_EQ(made.rows->size(), 2u);
}

TEST(FeedRulesCells, AddressesInObjectsAndTextForms) {
  json column = json::parse(R"({"id":"c","name":"v"})");
  auto cell = [&](const json& value) {
    json row = {{"column_values", {{"v", value}}}};
    return FeedRules::valueOf(row, column);
  };
  EXPECT_EQ(cell(R"({"url":"https://cdn/a.png"})"), "https://cdn/a.png");
  EXPECT_EQ(cell(json::parse(R"({"src":"","link":"https://x/l"})")), "https://x/l");
  EXPECT_EQ(cell(json::parse(R"({"a":1})")), R"({"a":1})");
  EXPECT_EQ(cell(42), "42");
  EXPECT_EQ(cell(true), "true");
  EXPECT_EQ(cell("{not json"), "{not json");
  EXPECT_EQ(cell(nullptr), "null");
  EXPECT_EQ(FeedRules::valueOf(json::parse(R"({"column_values":{"w":1}})"), column), "");
  EXPECT_EQ(FeedRules::valueOf(json::parse(R"({"column_values":[1]})"), column), "");
}

TEST(FeedRulesCells, OnlyWebAndDataImagesAreImageAddresses) {
  for (const char* ok : {"https://cdn/a.png", "HTTP://cdn/a.png", " data:image/png;base64,AAAA"})
    EXPECT_TRUE(FeedRules::isImageAddress(ok)) << ok;
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "/home/u/.ssh/id_rsa", "data:text/html,<b>",
                          "ftp://x/a.png", ""})
    EXPECT_FALSE(FeedRules::isImageAddress(bad)) << bad;
}

}  // namespace
