// Pages shown by the player cannot read local files: cached pages come from the player's own
// scheme, each folder its own origin, and no web view opens a file: URL.
#include <unistd.h>

#include <fstream>

#include "core/paths.hpp"
#include "utils/local_media_path.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

class LocalPage : public WebHostTest {
 protected:
  void SetUp() override {
    WebHostTest::SetUp();
    secret_ = home_.path("secret.txt");
    std::ofstream(secret_) << "TOPSECRET";
  }
  std::string fileUrl(const std::string& path) const {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
  }
  std::string secret_;
};

TEST_F(LocalPage, FilesOfTheAllowedFoldersMapToTheirOwnOriginAndNothingElseDoes) {
  const std::string cache = lv::joinPath(lv::Paths::get().stateDir, "media-cache");
  std::string item = page("a page.html", "<html></html>");
  lv::makeDirs(lv::joinPath(cache, "sub"));
  std::ofstream(lv::joinPath(cache, "sub/b.html")) << "b";
  ASSERT_EQ(symlink(secret_.c_str(), lv::joinPath(cache, "link.html").c_str()), 0);
  const std::string token = lv::joinPath(lv::Paths::get().stateDir, "control/api-token");
  lv::makeDirs(lv::parentDir(token));
  std::ofstream(token) << "t";

  EXPECT_EQ(lv::localPageUrl(item), "lumenvia-local://media-cache/a%20page.html");
  EXPECT_EQ(lv::localPageUrl(fileUrl(item)), "lumenvia-local://media-cache/a%20page.html");
  EXPECT_EQ(lv::localPageUrl(lv::joinPath(cache, "sub/b.html")), "lumenvia-local://media-cache/sub/b.html");
  for (const std::string& refused : {secret_, fileUrl(secret_), lv::joinPath(cache, "link.html"), token,
                                     lv::joinPath(cache, "../control/api-token"), std::string("https://x.example/a.html")}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(lv::localPageUrl(refused).has_value());
  }

  EXPECT_EQ(lv::localPageFile("lumenvia-local://media-cache/a%20page.html"), item);
  EXPECT_EQ(lv::localPageFile("lumenvia-local://media-cache/sub/b.html?x=1#top"), lv::joinPath(cache, "sub/b.html"));
  for (const char* refused :
       {"lumenvia-local://media-cache/../control/api-token", "lumenvia-local://media-cache/%2e%2e/control/api-token",
        "lumenvia-local://media-cache/sub%2f..%2f..%2fcontrol/api-token", "lumenvia-local://media-cache/link.html",
        "lumenvia-local://control/api-token", "lumenvia-local://media-cache/missing.html",
        "lumenvia-local://media-cache/sub", "file:///etc/hostname", "https://media-cache/a%20page.html"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(lv::localPageFile(refused).has_value());
  }

  EXPECT_EQ(lv::campaign_view::wbViewWidgetUrl(item), "lumenvia-local://media-cache/a%20page.html");
  EXPECT_EQ(lv::campaign_view::wbViewWidgetUrl(secret_), "file://" + secret_);
}

// The page tries every way to read the file in HOME, and reads a file beside it to show that
// its reads do work where they are allowed.
TEST_F(LocalPage, ACachedPageGetsNothingFromFileUrls) {
  const std::string target = fileUrl(secret_);
  page("beside.txt", "BESIDE");
  std::string path = page("reader.html", R"(<html><body><script>
window.results = {};
function note(key, value) { window.results[key] = String(value); }
function tryXhr(key, url) {
  try {
    var x = new XMLHttpRequest();
    x.onload = function () { note(key, 'read:' + x.responseText); };
    x.onerror = function () { note(key, 'blocked'); };
    x.open('GET', url);
    x.send();
  } catch (e) { note(key, 'blocked'); }
}
tryXhr('xhr', ')" + target + R"(');
tryXhr('beside', 'beside.txt');
fetch(')" + target + R"(').then(function (r) { return r.text(); })
  .then(function (t) { note('fetch', 'read:' + t); }, function () { note('fetch', 'blocked'); });
var frame = document.createElement('iframe');
frame.onload = function () {
  try { note('frame', 'read:' + frame.contentDocument.body.innerText); } catch (e) { note('frame', 'blocked'); }
};
frame.src = ')" + target + R"(';
document.body.appendChild(frame);
setTimeout(function () { if (!('frame' in window.results)) note('frame', 'blocked'); }, 1500);
</script></body></html>)");
  show(lv::campaign_view::buildWBViewWidget(lv::campaign_view::WebElement{path, {}, {}}));
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(element_->state().lastLoadEnd(), "lumenvia-local://media-cache/reader.html");
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("Object.keys(window.results).length").get<int>() == 4; }, lvtest::kEventBoundMs))
      << evaluate("JSON.stringify(window.results)");
  lv::json results = evaluate("window.results");
  EXPECT_EQ(results["beside"], "read:BESIDE");
  for (const char* way : {"xhr", "fetch", "frame"}) {
    SCOPED_TRACE(way);
    EXPECT_EQ(results[way].get<std::string>().find("TOPSECRET"), std::string::npos) << results.dump();
  }
  EXPECT_EQ(element_->state().lastLoadEnd(), "lumenvia-local://media-cache/reader.html");
}

TEST_F(LocalPage, APageThatLeadsToAFileUrlStaysWhereItIs) {
  std::string path = page("leader.html", "<html><body><a id=\"go\" href=\"" + fileUrl(secret_) +
                                             "\">go</a></body></html>");
  show(lv::makeView<lv::LinuxWebView>(localUrl(path)));
  ASSERT_TRUE(waitForLoads(1));
  evaluate("document.getElementById('go').click(); window.location.href = '" + fileUrl(secret_) + "'; 1");
  pumpLoop(1000);
  EXPECT_EQ(evaluate("location.href"), localUrl(path));
  EXPECT_EQ(evaluate("document.body.innerText.indexOf('TOPSECRET')"), -1);
}

TEST_F(LocalPage, AFileOutsideTheAllowedFoldersIsNotShown) {
  const std::string outside = home_.path("outside.html");
  std::ofstream(outside) << "<html><body>TOPSECRET</body></html>";
  show(lv::campaign_view::buildWBViewWidget(lv::campaign_view::WebElement{outside, {}, {}}));
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(element_->state().lastLoadEnd().rfind(lv::kLoadFailedPrefix, 0), 0u) << element_->state().lastLoadEnd();
  EXPECT_TRUE(element_->state().failed());
  EXPECT_TRUE(element_->noticeShown());
}

}  // namespace
}  // namespace lvtest
