// Case changes of texts: ASCII letters only for keywords, whatever else the bytes are; free text
// lowered by Unicode.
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
    EXPECT_TRUE(lv::equalsIgnoringAsciiCase(c.text, c.lower));
    EXPECT_TRUE(lv::equalsIgnoringAsciiCase(c.upper, c.text));
  }
  // Only ASCII letters meet their other case: not UTF-8 letters, not the neighbours of the ranges.
  EXPECT_FALSE(lv::equalsIgnoringAsciiCase("Café", "CAFÉ"));
  EXPECT_FALSE(lv::equalsIgnoringAsciiCase("@[", "`{"));
  EXPECT_FALSE(lv::equalsIgnoringAsciiCase("text", "text/html"));
  EXPECT_FALSE(lv::equalsIgnoringAsciiCase(std::string("te\0t", 4), "text"));
}

TEST(TextCase, FreeTextIsLoweredByUnicodeAndTextThatIsNotUtf8OnlyInItsAsciiLetters) {
  struct Case {
    std::string text, lower;
  };
  const Case cases[] = {
      {"Lobby SCREEN 2", "lobby screen 2"},
      {"ÉCRAN ACCUEIL", "écran accueil"},
      {"ΣΑΛΑ", "σαλα"},
      {"ДИСПЛЕЙ Ü", "дисплей ü"},
      {std::string("A\xC9\xFFZ", 4), std::string("a\xC9\xFFz", 4)},  // not UTF-8: its other bytes stay
      {std::string("\xC3", 1), std::string("\xC3", 1)},                // a sequence cut short
      {std::string("É\0Z", 4), std::string("É\0z", 4)},                // a zero byte is not text either
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lv::lowerText(c.text), c.lower);
  }
}

TEST(TextCase, PartsMatchIgnoringAsciiCaseAtTheirPlace) {
  struct Case {
    std::string text, part;
    bool starts, ends, holds;
  };
  const Case cases[] = {
      {"AdSlot-12", "adslot", true, false, true},
      {"zone_AD_SLOT_3", "ad_slot", false, false, true},
      {"x_CREATIVE", "_creative", false, true, true},
      {"_creative", "_creative", true, true, true},
      {"ad", "ad_", false, false, false},  // a part longer than the text
      {"", "", true, true, true},
      {"Café", "É", false, false, false},  // UTF-8 letters keep their case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.part);
    EXPECT_EQ(lv::startsWithIgnoringAsciiCase(c.text, c.part), c.starts);
    EXPECT_EQ(lv::endsWithIgnoringAsciiCase(c.text, c.part), c.ends);
    EXPECT_EQ(lv::containsIgnoringAsciiCase(c.text, c.part), c.holds);
  }
}

}  // namespace
