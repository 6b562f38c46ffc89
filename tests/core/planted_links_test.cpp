// State files are written through a file of their own: a link planted where a writer puts its
// ".part" or ".tmp" (or in the debug log's place) is replaced, and what it points at is never
// touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/paths.hpp"
#include "platform/http_client.hpp"
#include "services/linux_atomic_json.hpp"
#include "services/linux_kiosk_cache.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "utils/debug_log.hpp"

using namespace lv;
using namespace lvtest;

namespace {

Task<HttpResponse> downloadTo(std::string url, std::string destination) {
  HttpRequest request;
  request.url = std::move(url);
  DownloadOptions options;
  options.destination = std::move(destination);
  co_return co_await HttpClient::instance().download(std::move(request), std::move(options));
}

TEST(PlantedLinks, NoWriterOfStateFilesWritesThroughALinkInItsPlace) {
  TempHome home;
  TrustCa trust{testPki().caFile};
  TlsTestServer server;
  server.on("/body", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, "served body", "application/octet-stream");
  });
  struct Case {
    std::string what;
    std::string file;     // what the writer makes
    std::string planted;  // where the link is planted
    std::function<void()> write;
    std::string expected;  // the file's content afterwards
  };
  const std::string dir = home.path("state");
  ASSERT_TRUE(makeDirs(dir));
  const std::string small = dir + "/small.json", queue = dir + "/queue.json", doc = dir + "/kiosk/docs/v1.json",
                    fetched = dir + "/logo.download";
  const Case cases[] = {
      {"a small state file", small, small + ".tmp", [&] { ASSERT_TRUE(writeFileAtomic(small, "{\"a\":1}")); },
       "{\"a\":1}"},
      {"a queue file", queue, queue + ".part",
       [&] {
         LinuxAtomicJson writer;
         auto done = writer.write(queue, json{{"entries", json::array()}});
         waitFor(done);
       },
       "{\"entries\":[]}"},
      {"a kiosk document", doc, doc + ".part", [&] { KioskCache::_write(doc, "{\"v\":1}"); }, "{\"v\":1}"},
      {"a downloaded body", fetched, fetched,
       [&] { EXPECT_EQ(runTask(downloadTo(server.url("/body"), fetched)).status, 200); }, "served body"},
      {"the debug log", debugLogPath(), debugLogPath(), [&] { waitFor(debugLog("Test", "a line")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string victim = home.path("victim-" + baseName(c.planted));
    ASSERT_TRUE(writeFileAtomic(victim, "precious"));
    ASSERT_TRUE(makeDirs(parentDir(c.planted)));
    ASSERT_EQ(::symlink(victim.c_str(), c.planted.c_str()), 0) << c.planted;
    c.write();
    EXPECT_EQ(readFileText(victim), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(c.file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the written file is a link";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFileText(c.file).value_or("");
    if (c.expected.empty()) {
      EXPECT_NE(text.find("[Test] a line"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    if (c.planted != c.file) {
      EXPECT_FALSE(fileExists(c.planted));
    }
  }
}

}  // namespace
