// formatForLog: the table of shortening rules, counted in UTF-16 units, never splitting a character.
#include <gtest/gtest.h>
#include <glib.h>

#include "core/text.hpp"
#include "utils/log_format.hpp"

using namespace lv;

namespace {

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::optional<std::string> input;
  std::string expected;
};

TEST(FormatForLogTest, Table) {
  const std::string e = "\xc3\xa9";            // é: 2 bytes, 1 unit
  const std::string smile = "\xf0\x9f\x98\x80";  // U+1F600: 4 bytes, 2 units (a surrogate pair)
  const std::string svg100 = "<svg " + std::string(93, 'a') + "/>";
  const std::string xml300 = "<?xml version=\"1.0\"?><svg>" + std::string(274, 'b');
  const std::vector<Case> cases = {
      {"null", std::nullopt, "null"},
      {"empty", std::string(), ""},
      {"120 plain stays", std::string(120, 'p'), std::string(120, 'p')},
      {"121 plain is cut", std::string(121, 'p'), std::string(120, 'p') + "\u2026(121 chars)"},
      {"short svg stays", svg100, svg100},
      {"long svg", xml300, "<300 chars svg>"},
      {"data image", "data:image/png;base64," + std::string(4978, 'A'), "<5000 chars binary>"},
      {"png base64", "iVBOR" + std::string(200, 'w'), "<205 chars binary>"},
      {"xml without svg", "<?xml" + std::string(200, 'x'), "<205 chars binary>"},
      {"svg inside later", "text " + std::string(150, 't') + "<svg>", "<160 chars svg>"},
      {"data image not at start", " data:image" + std::string(150, 'q'), " data:image" + std::string(109, 'q') + "\u2026(161 chars)"},
      {"two-byte characters count once", rep(e, 121), rep(e, 120) + "\u2026(121 chars)"},
      {"surrogate pair at the cut stays whole or goes", std::string(119, 'a') + smile + "b",
       std::string(119, 'a') + "\u2026(122 chars)"},
      {"surrogate pairs count twice", rep(smile, 61), rep(smile, 60) + "\u2026(122 chars)"},
      {"60 emoji are 120 units and stay", rep(smile, 60), rep(smile, 60)},
      {"a web address loses its query", "https://cdn.example/m/a.mp4?X-Amz-Signature=TOPSECRET123",
       "https://cdn.example/m/a.mp4"},
      {"and its fragment, in any case of scheme", "HTTP://cdn.example/m/a.png#k=TOPSECRET", "HTTP://cdn.example/m/a.png"},
      {"a long signed address is cut after its query goes", "https://cdn.example/" + std::string(150, 'm') + "?sig=TOPSECRET",
       "https://cdn.example/" + std::string(100, 'm') + "\u2026(170 chars)"},
      {"other texts keep theirs", "/home/user/media-cache/a.png?x=1", "/home/user/media-cache/a.png?x=1"},
  };
  for (const Case& c : cases) {
    std::string got = formatForLog(c.input);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr)) << c.name;
  }
}

TEST(FormatForLogTest, InvalidBytesNeverMakeInvalidText) {
  std::string broken = std::string(118, 'a') + "\xe2\x82" + std::string(10, 'z');  // a cut 3-byte sequence
  std::string got = formatForLog(broken);
  EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr));
  EXPECT_EQ(got.rfind("\u2026(130 chars)"), got.size() - std::string("\u2026(130 chars)").size());
}

}  // namespace
