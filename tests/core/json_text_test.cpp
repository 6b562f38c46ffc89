// The text form of JSON values and strict number reading.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.hpp"

using namespace lv;

namespace {

TEST(TextFormTest, Table) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json(30.0), "30.0"},
      {json(30), "30"},
      {json(-0.0), "-0.0"},
      {json(nullptr), "null"},
      {json("text as itself"), "text as itself"},
      {json(""), ""},
      {json(true), "true"},
      {json(1.5), "1.5"},
      {json(0.1), "0.1"},
      {json(-2.25), "-2.25"},
      {json(1e20), "100000000000000000000.0"},
      {json(1e21), "1e+21"},
      {json(1.5e300), "1.5e+300"},
      {json(0.000001), "0.000001"},
      {json(1.5e-7), "1.5e-7"},
      {json(123456.789), "123456.789"},
      {json(1.0 / 3.0), "0.3333333333333333"},
      {json(9007199254740993LL), "9007199254740993"},
      {json::array({1, 2.0, "a"}), "[1,2.0,\"a\"]"},
      {json{{"k", 1}}, "{\"k\":1}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(textForm(value), text) << value.dump();
  EXPECT_EQ(doubleText(std::nan("")), "NaN");
  EXPECT_EQ(doubleText(-INFINITY), "-Infinity");
  ordered_json ordered = {{"b", 1.0}, {"a", 2}};
  EXPECT_EQ(textForm(ordered), "{\"b\":1.0,\"a\":2}");
}

TEST(TextFormTest, ParsingKeepsIntegersAndRealsApart) {
  auto v = parseJson("{\"i\":30,\"r\":30.0,\"big\":12345678901234567}");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_TRUE((*v)["r"].is_number_float());
  EXPECT_EQ(textForm((*v)["r"]), "30.0");
  EXPECT_EQ((*v)["big"].get<long long>(), 12345678901234567LL);
  EXPECT_FALSE(parseJson("{\"a\":"));
  EXPECT_FALSE(parseJson(""));
}

TEST(StrictNumberTest, Table) {
  const std::vector<std::pair<std::string, std::optional<double>>> reals = {
      {"1.5", 1.5},   {" 42 ", 42.0}, {"-2", -2.0}, {"+3.25", 3.25}, {".5", 0.5},          {"5.", 5.0},
      {"1e3", 1000.0}, {"2E-2", 0.02}, {"", {}},    {"  ", {}},      {"abc", {}},          {"0x10", {}},
      {"nan", {}},     {"inf", {}},    {"1.5x", {}}, {"1,5", {}},    {"1e", {}},           {"1e400", {}},
      {"--1", {}},     {".", {}},      {"1 2", {}},  {"\t7\n", 7.0}, {"1e-400", 0.0},
  };
  for (const auto& [text, expected] : reals) EXPECT_EQ(parseStrictDouble(text), expected) << "\"" << text << "\"";
  const std::vector<std::pair<std::string, std::optional<long long>>> ints = {
      {"42", 42}, {" -7 ", -7}, {"+5", 5}, {"4.0", {}}, {"1e3", {}}, {"", {}}, {"12a", {}},
      {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", {}}, {"0x1F", {}},
  };
  for (const auto& [text, expected] : ints) EXPECT_EQ(parseStrictInt(text), expected) << "\"" << text << "\"";
}

}  // namespace
