// Media URL rules: raw base64 detection, clean-up of spoiled links, image data URLs, stickers
// and web-application addresses.
#include <cstdlib>

#include "model_test_support.hpp"

using namespace lv;
using cmtest::J;

namespace {
std::string b64(size_t n) {
  std::string s;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; ++i) s.push_back(alphabet[i % 64]);
  return s;
}
std::string withCharAt(std::string s, size_t position1, char c) {
  s[position1 - 1] = c;
  return s;
}
}  // namespace

TEST(MediaUrls, RawBase64PayloadBoundaries) {
  struct Case {
    const char* what;
    OptText value;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"none", std::nullopt, false},
      {"80 characters", b64(80), true},
      {"79 characters", b64(79), false},
      {"79 characters padded by blanks", "  " + b64(79) + "  ", false},
      {"80 characters after trimming", "\n " + b64(80) + " \t", true},
      {"'!' at 129", withCharAt(b64(200), 129, '!'), true},
      {"'!' at 128", withCharAt(b64(200), 128, '!'), false},
      {"'!' at 100", withCharAt(b64(200), 100, '!'), false},
      {"padding '='", b64(78) + "==", true},
      {"begins data:image", "data:image" + b64(100), false},
      {"begins https://", "https://" + b64(100), false},
      {"begins file://", "file://" + b64(100), false},
      {"upper-case HTTP:// fails the alphabet", "HTTP://" + b64(100), false},
      {"contains <svg beyond 128", b64(150) + "<svg", false},
      {"line feed and blank", b64(60) + "\n" + b64(10) + " " + b64(60), false},
      {"line feed alone inside the first 128", b64(60) + "\n" + b64(60), false},
      {"line feed alone after the first 128", b64(130) + "\n" + b64(10), true},
      {"blank alone after the first 128", b64(130) + " " + b64(10), true},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaItem::isRawBase64ImagePayload(c.value), c.expected) << c.what;
}

TEST(MediaUrls, CleanUpOfSpoiledLinks) {
  struct Case {
    const char* value;
    OptText expected;
  };
  const std::vector<Case> cases = {
      {"null", std::nullopt},
      {R"("https://cdn/a.png")", "https://cdn/a.png"},
      {R"("https://cdn/a.png,")", "https://cdn/a.png"},
      {R"("https://cdn/a.png\",")", "https://cdn/a.png"},
      {R"("\"https://cdn/a.png\"")", "https://cdn/a.png"},
      {R"("https://cdn/a.png%22%22")", "https://cdn/a.png"},
      {R"("https://cdn/a.png%22, ,")", "https://cdn/a.png"},
      {R"("https://cdn/a.png%22,%20")", "https://cdn/a.png%22,%20"},
      {R"("https://cdn/a.png, ,")", "https://cdn/a.png"},
      {R"("  https://cdn/my file.png?x=%41  ")", "https://cdn/my file.png?x=%41"},
      {R"("https://cdn/%22a%22/b.png")", "https://cdn/%22a%22/b.png"},
      {"42", "42"},
      {"12.5", "12.5"},
      {R"("   ")", ""},
      {R"("<svg width=\"1\"></svg>, ")", R"(<svg width="1"></svg>,)"},
      {R"("<?xml?><g></g></svg>\"")", R"(<?xml?><g></g></svg>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(_cleanMediaUrl(J(c.value)), c.expected) << c.value;
  // A raw payload is returned trimmed, whatever it ends with.
  std::string payload = b64(90) + "==";
  EXPECT_EQ(_cleanMediaUrl(ordered_json(" " + payload + " ")), payload);
}

TEST(MediaUrls, ImageUrlNormalisation) {
  const std::string payload = b64(100);
  struct Case {
    OptText url;
    OptText kind;
    OptText expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {" " + payload + " ", "image/jpg", "data:image/jpeg;base64," + payload},
      {payload, std::nullopt, "data:image/png;base64," + payload},
      {payload, "GIF", "data:image/gif;base64," + payload},
      {payload, "webp", "data:image/webp;base64," + payload},
      {payload, "image/jpeg", "data:image/jpeg;base64," + payload},
      {R"(C:\pics\a.png)", std::nullopt, R"(C:\pics\a.png)"},
      {" c:/a.png ", std::nullopt, "c:/a.png"},
      {" HTTP://cdn/a.png ", std::nullopt, "HTTP://cdn/a.png"},
      {" https://cdn/a.png ", std::nullopt, "https://cdn/a.png"},
      {"https://cdn/a.png", std::nullopt, "https://cdn/a.png"},
      {"file:///media/a.png", "image/jpeg", "file:///media/a.png"},
      {"HTTPS://cdn/a.png", std::nullopt, "HTTPS://cdn/a.png"},
      {"data:image/png;base64,xyz", std::nullopt, "data:image/png;base64,xyz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaItem::normalizeImageMediaUrl(c.url, c.kind), c.expected) << c.url.value_or("<none>");
  }
  EXPECT_EQ(_mimeFromKind(std::nullopt), "image/png");
}

TEST(MediaUrls, ImageItemsBecomeDataUrlsOnlyForImageTypes) {
  const std::string payload = b64(120);
  auto image = cmtest::itemFrom(R"({"mediaType":"image","mediaUrl":" )" + payload + R"( "})");
  EXPECT_EQ(image->mediaUrl, "data:image/png;base64," + payload);
  auto jpeg = cmtest::itemFrom(R"({"mediaType":"image/jpeg","mediaUrl":")" + payload + R"("})");
  EXPECT_EQ(jpeg->mediaUrl, "data:image/jpeg;base64," + payload);
  auto byKind = cmtest::itemFrom(R"({"mediaType":"content","settings":{"kind":"gif"},"mediaUrl":")" + payload + R"("})");
  EXPECT_EQ(byKind->mediaUrl, "data:image/gif;base64," + payload);
  auto video = cmtest::itemFrom(R"({"mediaType":"video","mediaUrl":")" + payload + R"("})");
  EXPECT_EQ(video->mediaUrl, payload);
  auto spoiled = cmtest::itemFrom(R"({"media_type":"video","media_url":"https://cdn/v.mp4%22, "})");
  EXPECT_EQ(spoiled->mediaUrl, "https://cdn/v.mp4");
}

TEST(MediaUrls, StickerTest) {
  struct Case {
    const char* json;
    bool expected;
  };
  const std::vector<Case> cases = {
      {R"({"mediaType":"shape","settings":{"remoteSrc":"a.svg","kind":"sticker"}})", false},
      {R"({"mediaType":"sticker"})", true},
      {R"({"mediaType":"image/svg+xml"})", true},
      {R"({"mediaType":"image","settings":{"remoteSrc":"https://cdn/a.svg"}})", true},
      {R"({"mediaType":"image","settings":{"remoteSrc":"https://cdn/a.SVG"}})", false},
      {R"({"mediaType":"image","settings":{"remoteSrc":"https://cdn/a.SVG","kind":"Sticker-pack"}})", true},
      {R"({"mediaType":"video"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaItem::looksLikeSticker(*cmtest::itemFrom(c.json)), c.expected) << c.json;
}

TEST(MediaUrls, WebApplicationAddresses) {
  ASSERT_EQ(setenv("LUMENVIA_API_BASE", "https://cms.example:8443/api/v1/", 1), 0);
  EXPECT_EQ(normalizeRemoteWebUrl("apps/x", " "), "https://cms.example:8443/api/v1/apps/x");
  EXPECT_EQ(normalizeRemoteWebUrl("/apps/x", std::nullopt), "https://cms.example:8443/apps/x");
  EXPECT_EQ(normalizeRemoteWebUrl("", ""), "");
  EXPECT_EQ(normalizeRemoteWebUrl(std::nullopt, std::nullopt), "");
  EXPECT_EQ(normalizeRemoteWebUrl("https://other/x", " http://frame/y "), "http://frame/y");
  ASSERT_EQ(setenv("LUMENVIA_API_BASE", "https://cms.example/v1", 1), 0);
  EXPECT_EQ(_resolveAbsoluteWebUrl("apps/x"), "https://cms.example/v1/apps/x");
  unsetenv("LUMENVIA_API_BASE");

  auto app = cmtest::itemFrom(R"({"mediaType":"content","mediaUrl":"https://a/app","settings":{"kind":"Web_App"}})");
  EXPECT_TRUE(mediaItemIsWebAppIframe(*app));
  EXPECT_EQ(mediaItemWebAppInstanceUrl(*app), "https://a/app");
  EXPECT_TRUE(mediaItemIsWebAppIframe(*cmtest::itemFrom(R"({"settings":{"kind":"my-web-app"}})")));
  EXPECT_FALSE(mediaItemIsWebAppIframe(*cmtest::itemFrom(R"({"mediaType":"web_app"})")));
}
