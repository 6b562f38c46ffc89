// What a page may cost the player: its own data within a quota on disk, and nothing it keeps
// for itself copied into the player's process.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/web_storage_quota.hpp"
#include "support/tls_server.hpp"
#include "web_view_fixture.hpp"

namespace lvtest {
namespace {

// Kilobytes of the process's resident memory, now ("VmRSS") or at its peak ("VmHWM").
long residentKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The page keeps ten references to one string of 10 Mi characters in the list that the player's
// own scripts used to keep in the page, and sets long titles that it changes again at once, so
// that each has to be read back and is found neither as the title nor among the kept ones.
constexpr const char* kHoardingPage = R"(<html><head><title>start</title></head><body><script>
var huge = new Array(10 * 1024 * 1024 + 1).join('x');
window.__lumenviaSentTitles = [];
for (var i = 0; i < 10; i++) window.__lumenviaSentTitles.push('lqa:1:' + huge);
var round = 0;
function step() {
  if (round >= 30) { document.title = 'done'; return; }
  round++;
  document.title = 'lqa:' + round + ':' + new Array(2001).join('y');
  setTimeout(function () { document.title = 'between ' + round; setTimeout(step, 30); }, 0);
}
</script></body></html>)";

TEST_F(WebViewTest, WhatAPageHoardsIsNeverCopiedIntoThePlayer) {
  TlsTestServer server;
  server.on("/hoard", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, kHoardingPage, "text/html"); });
  start(server.httpUrl("/hoard"));
  ASSERT_TRUE(waitForLoadEnds(1));
  ASSERT_TRUE(runLoopUntil([&] { return !titles_.empty() && titles_.back() == "start"; }));
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const long before = residentKiB("VmRSS");
  evaluate("step(); 1");
  ASSERT_TRUE(runLoopUntil([&] { return titles_.back() == "done"; }, 60000));
  const long peakGrowthMiB = (residentKiB("VmHWM") - before) / 1024;
  EXPECT_LT(peakGrowthMiB, 64) << "the page's 100 MiB list must stay in the page";
  for (const auto& title : titles_) EXPECT_LT(title.size(), 3000u);
}

// A page storing far more than its quota in IndexedDB is refused once over it, and what it
// stored stays within the quota on disk.
constexpr const char* kStoringPage = R"(<html><body><script>
function fill(total) {
  return new Promise(function (resolve) {
    var open = indexedDB.open('flood', 1);
    open.onupgradeneeded = function () { open.result.createObjectStore('s'); };
    open.onerror = function () { resolve('open failed: ' + (open.error && open.error.name)); };
    open.onsuccess = function () {
      var db = open.result, written = 0, chunk = new Uint8Array(8 << 20);
      for (var i = 0; i < chunk.length; i += 4096) chunk[i] = (i * 7919) & 255;
      function next() {
        if (written >= total) { resolve('stored ' + written); return; }
        var tx = db.transaction('s', 'readwrite');
        tx.objectStore('s').put(chunk, written);
        tx.oncomplete = function () { written += chunk.length; next(); };
        tx.onabort = function () { resolve('refused after ' + written + ': ' + (tx.error ? tx.error.name : 'abort')); };
      }
      next();
    };
  });
}
</script></body></html>)";

TEST_F(WebViewTest, APageStoringPastItsQuotaIsRefused) {
  TlsTestServer server;
  server.on("/store", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, kStoringPage, "text/html"); });
  start(server.httpUrl("/store"));
  ASSERT_TRUE(waitForLoadEnds(1));
  evaluate("fill(" + std::to_string(2 * lv::kPageOriginStorageBytes) + ").then(function (r) { document.title = r; }); 1");
  ASSERT_TRUE(runLoopUntil([&] { return !titles_.empty() && titles_.back().rfind("refused after ", 0) == 0; }, 120000))
      << (titles_.empty() ? "" : titles_.back());
  std::istringstream outcome(titles_.back().substr(std::string("refused after ").size()));
  uint64_t written = 0;
  outcome >> written;
  EXPECT_LE(written, lv::kPageOriginStorageBytes);
  EXPECT_NE(titles_.back().find("QuotaExceededError"), std::string::npos) << titles_.back();
}


// What the pages' databases hold on disk, files included, as the engine lays them out: an
// origin's own databases, the frames of other origins inside its pages (partitioned under it),
// and its frames inside other origins' pages all count for it.
TEST(PageDatabaseBytes, AnOriginCountsItsDatabasesInItsOwnPagesAndAsAFrameInOthers) {
  lvtest::TempHome home;
  const std::string v1 = home.path("data/databases/indexeddb/v1");
  auto write = [&](const std::string& rel, size_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(v1 + "/" + rel).parent_path());
    std::ofstream(v1 + "/" + rel) << std::string(bytes, 'x');
  };
  write("https_news.example_0/DB1/IndexedDB.sqlite3", 1000);
  write("https_news.example_0/DB1/1.blob", 5000);
  write("https_news.example_0/https_charts.example_0/DB2/IndexedDB.sqlite3", 300);
  write("https_news.example_0/https_charts.example_0/DB2/7.blob", 700);
  write("https_charts.example_0/DB3/IndexedDB.sqlite3", 2000);
  const lv::PageDatabaseBytes held = lv::pageDatabaseBytes(home.path("data"));
  EXPECT_EQ(held.total, 9000u);
  EXPECT_EQ(held.perOrigin.at("https_news.example_0"), 7000u);
  EXPECT_EQ(held.perOrigin.at("https_charts.example_0"), 3000u);
  EXPECT_EQ(lv::pageDatabaseBytes(home.path("nothing")).total, 0u);
}

}  // namespace
}  // namespace lvtest
