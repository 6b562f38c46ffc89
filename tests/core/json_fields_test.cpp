// The member readers: a missing member reads as null does, only the boolean true is true, and a
// member of another kind than asked for reads as absent instead of failing.
#include <gtest/gtest.h>

#include "core/json_fields.hpp"

using namespace lv;

namespace {

struct MemberCase {
  const char* object;  // JSON text of the object read under the key "k"
  bool isTrue;
  std::optional<std::string> text;
};

const MemberCase kMemberCases[] = {
    {R"({})", false, std::nullopt},
    {R"({"k": null})", false, std::nullopt},
    {R"({"k": true})", true, "true"},
    {R"({"k": false})", false, "false"},
    {R"({"k": "true"})", false, "true"},
    {R"({"k": 1})", false, "1"},
    {R"({"k": 30.0})", false, "30.0"},
    {R"({"k": ""})", false, ""},
    {R"({"k": [1, "a"]})", false, R"([1,"a"])"},
    {R"({"other": true})", false, std::nullopt},
};

TEST(JsonFieldsTest, MembersReadTheSameFromEitherKindOfObject) {
  for (const MemberCase& c : kMemberCases) {
    SCOPED_TRACE(c.object);
    const json plain = json::parse(c.object);
    const ordered_json ordered = ordered_json::parse(c.object);
    EXPECT_EQ(memberIsTrue(plain, "k"), c.isTrue);
    EXPECT_EQ(memberIsTrue(ordered, "k"), c.isTrue);
    EXPECT_EQ(memberTextIfAny(plain, "k"), c.text);
    EXPECT_EQ(memberTextIfAny(ordered, "k"), c.text);
    EXPECT_EQ(memberText(plain, "k"), c.text.value_or(""));
    EXPECT_EQ(memberText(ordered, "k"), c.text.value_or(""));
  }
}

TEST(JsonFieldsTest, AListMemberIsReadOnlyWhenItIsAList) {
  EXPECT_EQ(memberList(json::parse(R"({"k": [1, 2]})"), "k"), json::parse("[1, 2]"));
  for (const char* other : {R"({})", R"({"k": null})", R"({"k": {"a": 1}})", R"({"k": "[1]"})"}) {
    SCOPED_TRACE(other);
    const json& list = memberList(json::parse(other), "k");
    EXPECT_TRUE(list.is_array());
    EXPECT_TRUE(list.empty());
  }
  // Not an object at all: nothing to read.
  EXPECT_TRUE(memberList(json::parse("[1]"), "k").empty());
  EXPECT_FALSE(memberIsTrue(json::parse("true"), "k"));
  EXPECT_EQ(memberTextIfAny(json::parse(R"("k")"), "k"), std::nullopt);
}

}  // namespace
