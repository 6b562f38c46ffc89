// What a page shown in a player web view can leave behind or read: downloads save nothing, and
// the player's own local-page scheme answers only pages of the same folder.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/tls_server.hpp"
#include "web_view_fixture.hpp"

namespace lvtest {
namespace {

constexpr const char* kPayload = "PAGE-PAYLOAD-7f3a";

// Answers "/attachment/<name>" with a body the view could save under that name.
void serveAttachments(TlsTestServer& server, std::vector<std::string>& asked) {
  server.on("/attachment/", [&asked](SoupServerMessage* msg, const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    asked.push_back(name);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(headers, "Content-Disposition", ("attachment; filename=\"" + name + "\"").c_str());
    const bool text = name.size() > 4 && name.substr(name.size() - 4) == ".txt" && name != "victim.txt";
    TlsTestServer::reply(msg, 200, std::string(kPayload) + " " + name, text ? "text/plain" : "application/octet-stream");
  });
}

// Every regular file under dir whose content holds the payload, but for the engine's own cache
// of what it showed.
void filesHoldingPayload(const std::string& dir, std::vector<std::string>& out) {
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return;
  const std::string engineCache = lv::joinPath(lv::Paths::get().stateDir, "web/cache");
  while (const gchar* name = g_dir_read_name(d)) {
    const std::string path = lv::joinPath(dir, name);
    if (path == engineCache || g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) continue;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      filesHoldingPayload(path, out);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(kPayload) != std::string::npos) out.push_back(path);
  }
  g_dir_close(d);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WebPageReach : public WebViewTest {
 protected:
  // A file in one of the player's local-page folders; its local-page URL.
  std::string localFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string dir = folder == "package" ? lv::Paths::get().packageLibDir : lv::joinPath(lv::Paths::get().stateDir, folder);
    lv::makeDirs(dir);
    std::ofstream(lv::joinPath(dir, name), std::ios::binary) << bytes;
    return lv::localPageUrl(lv::joinPath(dir, name)).value_or("");
  }
  std::string dot() const {
    gsize n = 0;
    guchar* png = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", &n);
    std::string out(reinterpret_cast<const char*>(png), n);
    g_free(png);
    return out;
  }
  // The script of a page that tries to read and show each URL; it fills window.results with
  // "read:<text>" / "blocked" for fetch and XHR, and for an image "read:<length of its pixels as
// a data URL>", "shown" (on screen, its pixels unreadable) or "blocked".
  static std::string probe(const std::vector<std::pair<std::string, std::string>>& reads,
                           const std::vector<std::pair<std::string, std::string>>& images) {
    std::string script = R"(<script>
window.results = {};
function note(key, value) { window.results[key] = String(value); }
function tryRead(key, url) {
  fetch(url).then(function (r) { return r.text(); })
    .then(function (t) { note(key + ':fetch', 'read:' + t); }, function () { note(key + ':fetch', 'blocked'); });
  try {
    var x = new XMLHttpRequest();
    x.onload = function () { note(key + ':xhr', 'read:' + x.responseText); };
    x.onerror = function () { note(key + ':xhr', 'blocked'); };
    x.open('GET', url);
    x.send();
  } catch (e) { note(key + ':xhr', 'blocked'); }
}
function tryShow(key, url) {
  var i = new Image();
  i.onload = function () {
    if (!(i.naturalWidth > 0)) return note(key, 'blocked');
    var c = document.createElement('canvas');
    c.width = 1; c.height = 1;
    var g = c.getContext('2d');
    g.drawImage(i, 0, 0);
    try { note(key, 'read:' + c.toDataURL().length); } catch (e) { note(key, 'shown'); }
  };
  i.onerror = function () { note(key, 'blocked'); };
  i.src = url;
}
)";
    for (const auto& [key, url] : reads) script += "tryRead('" + key + "', '" + url + "');\n";
    for (const auto& [key, url] : images) script += "tryShow('" + key + "', '" + url + "');\n";
    return script + "</script>";
  }
  json results(size_t expected) {
    EXPECT_TRUE(runLoopUntil([&] {
      json r = evaluate("window.results ? Object.keys(window.results).length : 0");
      return r.is_number() && r.get<size_t>() >= expected;
    })) << evaluate("JSON.stringify(window.results)");
    return evaluate("window.results");
  }
};

TEST_F(WebPageReach, APageThatOffersDownloadsLeavesNothingInHome) {
  TlsTestServer server;
  std::vector<std::string> asked;
  serveAttachments(server, asked);
  server.on("/page.html", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, R"(<html><body>
<a id="save" href="/attachment/victim.txt" download="victim.txt">save</a>
<a id="desktop" href="/attachment/evil.desktop" download>desktop</a>
<iframe src="/attachment/profile"></iframe>
<script>
window.addEventListener('load', function () {
  document.getElementById('save').click();
  setTimeout(function () { document.getElementById('desktop').click(); }, 300);
});
</script></body></html>)", "text/html");
  });
  const std::string victim = home_.path("victim.txt");
  std::ofstream(victim) << "original";

  // A download refused as it starts may be cancelled before its request goes out, so each
  // attachment counts as tried once the server was asked for it or the engine started it.
  start("about:blank");
  ASSERT_TRUE(waitForLoadEnds(1));
  std::vector<std::string> started;
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(controller_.widget()));
  gulong watch = g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer names) {
        const std::string uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        static_cast<std::vector<std::string>*>(names)->push_back(uri.substr(uri.rfind('/') + 1));
      }),
      &started);
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.httpUrl("/page.html"))));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), server.httpUrl("/page.html"));
  auto tried = [&] {
    std::set<std::string> names(asked.begin(), asked.end());
    names.insert(started.begin(), started.end());
    return names;
  };
  bool allTried = runLoopUntil([&] { return tried() == std::set<std::string>{"victim.txt", "evil.desktop", "profile"}; });
  g_signal_handler_disconnect(context, watch);
  ASSERT_TRUE(allTried) << testing::PrintToString(tried());

  // A navigation of the page itself to an attachment is a failed load, not a download.
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.httpUrl("/attachment/bashrc"))));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front().rfind(lv::kLoadFailedPrefix, 0), 0u) << loadEnds_.front();

  // An attachment of a type the view shows is shown as a page, and saved nowhere either.
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.httpUrl("/attachment/notice.txt?shown"))));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), server.httpUrl("/attachment/notice.txt?shown"));
  EXPECT_EQ(evaluate("document.body.innerText.trim()"), std::string(kPayload) + " notice.txt");

  pumpLoop(1500);  // time for a download that was not stopped to reach the disk
  std::vector<std::string> saved;
  filesHoldingPayload(home_.dir(), saved);
  for (const char* dir : {g_get_home_dir(), g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)})
    if (dir && std::string(dir).rfind(home_.dir(), 0) != 0) {
      for (const char* name : {"victim.txt", "evil.desktop", "profile", "bashrc"}) {
        const std::string path = lv::joinPath(dir, name);
        if (fileText(path).find(kPayload) != std::string::npos) saved.push_back(path);
      }
    }
  EXPECT_TRUE(saved.empty()) << saved.front();
  EXPECT_EQ(fileText(victim), "original");
}

// A web page cannot read or show the player's cached files; a cached page still reads and
// shows the files of its own folder, and those of no other folder.
TEST_F(WebPageReach, OnlyAPageOfTheSameFolderReachesALocalFile) {
  const std::string sidecar = localFile("media-cache", "clip.json", "{\"source\":\"SIGNED-SOURCE\"}");
  const std::string image = localFile("media-cache", "dot.png", dot());
  const std::string schedule = localFile("kiosk", "schedule.json", "KIOSK-SCHEDULE");
  const std::string helper = localFile("package", "network-helper", "PACKAGE-FILE");
  const std::string kioskImage = localFile("kiosk", "dot.png", dot());
  ASSERT_FALSE(sidecar.empty() || image.empty() || schedule.empty() || helper.empty() || kioskImage.empty());

  TlsTestServer server;
  server.on("/app.html", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200,
                         "<html><body>" + probe({{"sidecar", sidecar}, {"schedule", schedule}, {"helper", helper}},
                                                {{"image", image}}) + "</body></html>",
                         "text/html");
  });
  start(server.httpUrl("/app.html"));
  ASSERT_TRUE(waitForLoadEnds(1));
  json fromWeb = results(7);
  for (const auto& [key, value] : fromWeb.items()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value, "blocked") << fromWeb.dump();
  }

  // The same view, now on a cached page of the media cache.
  loadEnds_.clear();
  const std::string cached = page("cached.html", "<html><body><img src='dot.png'>" +
                                                     probe({{"own", "clip.json"}, {"helper", helper}, {"schedule", schedule}},
                                                           {{"ownImage", "dot.png"}, {"kioskImage", kioskImage}}) +
                                                     "</body></html>");
  lvtest::runTask(awaitFuture(controller_.loadUrl(cached)));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), cached);
  json fromCache = results(8);
  EXPECT_EQ(fromCache["own:fetch"], "read:{\"source\":\"SIGNED-SOURCE\"}") << fromCache.dump();
  EXPECT_EQ(fromCache["own:xhr"], "read:{\"source\":\"SIGNED-SOURCE\"}") << fromCache.dump();
  EXPECT_EQ(fromCache["ownImage"].get<std::string>().rfind("read:", 0), 0u) << fromCache.dump();
  for (const char* key : {"helper:fetch", "helper:xhr", "schedule:fetch", "schedule:xhr", "kioskImage"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(fromCache[key], "blocked") << fromCache.dump();
  }
}

}  // namespace
}  // namespace lvtest
