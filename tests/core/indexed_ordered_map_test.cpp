// An ordered_json object keeps its members in the order they came and finds them by key, below
// and above the size from which it keeps an index, through every change.
#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

namespace {

using lv::ordered_json;

std::string memberKey(int n) { return "k" + std::to_string(n); }

TEST(IndexedOrderedMap, MembersKeepTheirOrderAndAreFoundThroughEveryChange) {
  for (int size : {3, 23, 24, 25, 1000}) {
    SCOPED_TRACE(size);
    ordered_json object = ordered_json::object();
    for (int n = size - 1; n >= 0; --n) object[memberKey(n)] = n;  // in falling order, unlike a map's
    ASSERT_EQ(object.size(), static_cast<size_t>(size));
    EXPECT_EQ(object.begin().key(), memberKey(size - 1));
    for (int n = 0; n < size; ++n) EXPECT_EQ(object.at(memberKey(n)), n);
    EXPECT_FALSE(object.contains("absent"));

    // A member set again keeps its place; an erased one goes, the others are still found.
    object[memberKey(size - 1)] = "again";
    EXPECT_EQ(object.begin().value(), "again");
    object.erase(memberKey(size / 2));
    EXPECT_FALSE(object.contains(memberKey(size / 2)));
    for (int n = 0; n < size; ++n) {
      if (n == size / 2) continue;
      EXPECT_TRUE(object.contains(memberKey(n))) << n;
    }
    object[memberKey(size / 2)] = "back";  // now last
    EXPECT_EQ((--object.end()).key(), memberKey(size / 2));

    // A copy, a text read back and a plain value read back find the same members.
    const ordered_json copy = object;
    const ordered_json read = ordered_json::parse(object.dump());
    EXPECT_EQ(copy, object);
    EXPECT_EQ(read, object);
    for (int n = 0; n < size; ++n) {
      EXPECT_EQ(copy.at(memberKey(n)), object.at(memberKey(n)));
      EXPECT_EQ(read.at(memberKey(n)), object.at(memberKey(n)));
    }
    const ordered_json fromPlain = lv::json(object);
    EXPECT_EQ(fromPlain.size(), object.size());
    EXPECT_EQ(fromPlain.at(memberKey(0)), object.at(memberKey(0)));

    object.clear();
    EXPECT_TRUE(object.empty());
    object["only"] = 1;
    EXPECT_EQ(object.at("only"), 1);
  }
}

TEST(IndexedOrderedMap, AKeyThatComesTwiceKeepsItsFirstPlaceAndItsLastValue) {
  std::string text = "{";
  for (int n = 0; n < 100; ++n) text += "\"" + memberKey(n) + "\":" + std::to_string(n) + ",";
  text += "\"k5\":\"last\",\"k99\":\"end\"}";
  const ordered_json object = ordered_json::parse(text);
  EXPECT_EQ(object.size(), 100u);
  EXPECT_EQ(object.at("k5"), "last");
  EXPECT_EQ(object.at("k99"), "end");
  auto it = object.begin();
  std::advance(it, 5);
  EXPECT_EQ(it.key(), "k5");
}

}  // namespace
