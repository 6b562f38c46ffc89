// Case changes of texts: ASCII letters only, whatever else the bytes are.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"

namespace {

TEST(TextCase, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"Text/HTML", "text/html", "TEXT/HTML"},
      {"web_App-2", "web_app-2", "WEB_APP-2"},
      {"Café ÉTÉ", "café ÉtÉ", "CAFé ÉTÉ"},  // UTF-8 letters are left as they are
      {std::string("a\xC9\xFF@[`{Z", 8), std::string("a\xC9\xFF@[`{z", 8), std::string("A\xC9\xFF@[`{Z", 8)},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lv::toLower(c.text), c.lower);
    EXPECT_EQ(lv::toUpper(c.text), c.upper);
  }
}

}  // namespace
