// LinuxAssetCache against a local HTTPS media server, real files and a fake `df`.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/state_error.hpp"
#include "platform/http_client.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

using namespace lv;
using namespace lvtest;

namespace {

struct Outcome {
  std::optional<std::string> value;  // the fetch result when it succeeded
  std::string error;                 // what() of the failure
  bool failed = false;
  bool httpTimeout = false;
  AssetFetchFailure failure;  // its cause, as a later attempt sees it
};

Task<bool> answer(bool value) { co_return value; }
Task<bool> answerOnceGiven(Future<bool> given) { co_return co_await given; }

Outcome outcomeOf(const Future<std::optional<std::string>>& f) {
  Outcome o;
  try {
    o.value = waitFor(f);
  } catch (const HttpError& e) {
    o.failed = true;
    o.error = e.what();
    o.httpTimeout = e.kind() == HttpErrorKind::timeout;
    o.failure = assetFetchFailure(std::current_exception());
  } catch (const std::exception& e) {
    o.failed = true;
    o.error = e.what();
    o.failure = assetFetchFailure(std::current_exception());
  }
  return o;
}

class AssetCacheTest : public ::testing::Test {
 protected:
  TempHome home;
  TrustCa trust{testPki().caFile};
  TlsTestServer server;
  FakePrograms fakes;
  std::string dir = home.path("media-cache");
  LinuxAssetCache cache{dir};

  void SetUp() override {
    setFreeKiB(100LL * 1024 * 1024);
    LinuxAssetCache::setDownloadPolicy(nullptr);
  }
  void TearDown() override {
    waitFor(cache.retain({"keep-nothing-but-finish-queued-work"}));
    LinuxAssetCache::setDownloadPolicy(nullptr);
  }

  void setFreeKiB(long long kib) {
    fakes.add("df", "echo 'Filesystem     1024-blocks      Used Available Capacity Mounted on'\n"
                    "echo '/dev/test         999999999         1 " +
                        std::to_string(kib) + "      1% /'");
  }
  void serve(const std::string& path, std::string content, int status = 200) {
    server.on(path, [content, status](SoupServerMessage* msg, const std::string&) {
      TlsTestServer::reply(msg, status, content, "application/octet-stream");
    });
  }
  std::set<std::string> files() const {
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.insert(e->d_name);
      closedir(d);
    }
    return out;
  }
  Outcome fetch(const std::string& url, const std::string& revision = "r1",
                std::function<void(long long, long long)> progress = nullptr) {
    return outcomeOf(cache.fetch(url, {revision, progress}));
  }
};

TEST_F(AssetCacheTest, DownloadsOnceWithASidecarAndServesTheVerifiedCopyAfterwards) {
  std::string content = patternBytes(0, 300000);
  serve("/media/clip.mp4", content);
  std::string url = server.url("/media/clip.mp4?sig=abc");
  std::vector<std::pair<long long, long long>> progress;
  Outcome first = fetch(url, "1767225600000000", [&](long long got, long long total) { progress.push_back({got, total}); });
  ASSERT_FALSE(first.failed) << first.error;
  std::string name = sha256Hex(url) + ".mp4";
  EXPECT_EQ(*first.value, dir + "/" + name);
  EXPECT_EQ(readFileText(*first.value), content);
  EXPECT_EQ(files(), (std::set<std::string>{name, name + ".json"}));
  EXPECT_EQ(readFileText(*first.value + ".json"),
            "{\"url\":\"" + url + "\",\"revision\":\"1767225600000000\",\"size\":300000,\"sha256\":\"" + sha256Hex(content) + "\"}");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<long long, long long>{300000, 300000}));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);

  progress.clear();
  Outcome again = fetch(url, "1767225600000000", [&](long long got, long long total) { progress.push_back({got, total}); });
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(server.hits("/media/clip.mp4"), 1);
  EXPECT_TRUE(progress.empty());
}

TEST_F(AssetCacheTest, ACopyThatNoLongerMatchesItsSidecarIsFetchedAgain) {
  std::string content = patternBytes(7, 50000);
  serve("/a.png", content);
  std::string url = server.url("/a.png");
  std::string path = *fetch(url).value;
  std::string sidecar = path + ".json";
  json record = *parseJson(*readFileText(sidecar));

  struct Tamper {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Tamper> tampers = {
      {"same size, other bytes",
       [&] {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(25000);
         f.put(static_cast<char>(~content[25000]));
       }},
      {"shorter file", [&] { std::ofstream(path, std::ios::binary) << content.substr(0, 100); }},
      {"no data file", [&] { removeFile(path); }},
      {"no sidecar", [&] { removeFile(sidecar); }},
      {"sidecar not JSON", [&] { std::ofstream(sidecar) << "{\"url\":"; }},
      {"sidecar of another URL", [&] {
         json r = record;
         r["url"] = url + "?other";
         std::ofstream(sidecar) << r.dump();
       }},
      {"sidecar size as text", [&] {
         json r = record;
         r["size"] = "50000";
         std::ofstream(sidecar) << r.dump();
       }},
      {"empty file with a matching empty record", [&] {
         std::ofstream(path, std::ios::binary).close();
         json r = record;
         r["size"] = 0;
         r["sha256"] = sha256Hex("");
         std::ofstream(sidecar) << r.dump();
       }},
  };
  int expectedHits = 1;
  for (const Tamper& t : tampers) {
    t.apply();
    Outcome o = fetch(url);
    ASSERT_FALSE(o.failed) << t.name << ": " << o.error;
    EXPECT_EQ(server.hits("/a.png"), ++expectedHits) << t.name;
    EXPECT_EQ(readFileText(path), content) << t.name;
  }
  // A record without a revision stands for the empty revision.
  json r = record;
  r.erase("revision");
  std::ofstream(sidecar) << r.dump();
  EXPECT_FALSE(fetch(url, "").failed);
  EXPECT_EQ(server.hits("/a.png"), expectedHits);
}

TEST_F(AssetCacheTest, FailedDownloadsGiveTheirErrorAndLeaveNoFile) {
  server.on("/short.mp4", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 400000;
    spec.closeAfter = 150000;  // fewer bytes than declared
    server.stream(msg, spec);
  });
  serve("/empty.mp4", "");
  serve("/missing.mp4", "not here", 404);
  serve("/not-modified.mp4", "", 304);
  serve("/partial.mp4", "abc", 206);
  server.on("/huge.mp4", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 10;
    spec.declaredLength = 2'147'483'649LL;
    spec.stallAfter = 0;
    server.stream(msg, spec);
  });
  using Cause = AssetFetchFailure::Cause;
  struct Case {
    const char* path;
    const char* error;
    Cause cause;  // a transfer cut short may come whole at a later attempt; an answer stays
  };
  for (const Case& c : {Case{"/short.mp4", "Bad state: Incomplete media transfer", Cause::network},
                        Case{"/empty.mp4", "Bad state: Incomplete media transfer", Cause::network},
                        Case{"/missing.mp4", "Bad state: Media HTTP 404", Cause::other},
                        Case{"/not-modified.mp4", "Bad state: Media HTTP 304", Cause::other},
                        Case{"/partial.mp4", "Bad state: Media HTTP 206", Cause::other},
                        Case{"/huge.mp4", "Bad state: Asset exceeds cache size limit", Cause::other}}) {
    Outcome o = fetch(server.url(c.path));
    EXPECT_TRUE(o.failed) << c.path;
    EXPECT_EQ(o.error, c.error) << c.path;
    EXPECT_EQ(o.failure.cause, c.cause) << c.path;
    EXPECT_TRUE(files().empty()) << c.path;
  }
}

TEST_F(AssetCacheTest, StalledServersHitTheResponseAndIdleReadTimeOuts) {
  VirtualTime vt;
  bool bodyStarted = false;
  server.on("/silent.mp4", [&](SoupServerMessage* msg, const std::string&) { server.stall(msg); });
  server.on("/stops.mp4", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 1 << 20;
    spec.stallAfter = 200000;
    server.stream(msg, spec);
  });
  for (std::string path : {"/silent.mp4", "/stops.mp4"}) {
    bodyStarted = false;
    auto f = cache.fetch(server.url(path), {"r1", [&](long long got, long long) { bodyStarted = got >= 200000; }});
    ASSERT_TRUE(runLoopUntil([&] { return path == "/silent.mp4" ? server.hits(path) > 0 : bodyStarted; }));
    pumpLoop(20);
    vt.advance(Millis(29999));
    pumpLoop(20);
    EXPECT_FALSE(f.isDone()) << path;
    vt.advance(Millis(1));
    Outcome o = outcomeOf(f);
    EXPECT_TRUE(o.httpTimeout) << path << ": " << o.error;
    EXPECT_EQ(o.failure.cause, AssetFetchFailure::Cause::network) << path;
    EXPECT_TRUE(files().empty()) << path;
  }
}

TEST_F(AssetCacheTest, AFailedDownloadKeepsThePreviousCopyOfTheSameUrl) {
  std::string content = patternBytes(1, 1000);
  bool broken = false;
  server.on("/logo.svg", [&](SoupServerMessage* msg, const std::string&) {
    if (broken)
      TlsTestServer::reply(msg, 500, "oops", "text/plain");
    else
      TlsTestServer::reply(msg, 200, content, "image/svg+xml");
  });
  std::string url = server.url("/logo.svg");
  std::string path = *fetch(url, "r1").value;
  broken = true;
  EXPECT_EQ(fetch(url, "r2").error, "Bad state: Media HTTP 500");
  EXPECT_EQ(readFileText(path), content);
  EXPECT_EQ(fetch(url, "r1").value, path);  // still valid for its own revision
  EXPECT_EQ(server.hits("/logo.svg"), 2);
}

// Links planted in the cache folder as the download's ".part" files are never written through:
// the download writes files of its own and what the links point at stays as it was.
TEST_F(AssetCacheTest, LinksPlantedAsPartFilesAreNeverFollowed) {
  std::string content = patternBytes(2, 5000);
  serve("/media/ad.mp4", content);
  std::string url = server.url("/media/ad.mp4");
  std::string name = sha256Hex(url) + ".mp4";
  const std::string victim = home.path("victim"), otherVictim = home.path("other-victim");
  ASSERT_TRUE(writeFileAtomic(victim, "precious"));
  ASSERT_TRUE(writeFileAtomic(otherVictim, "precious too"));
  ASSERT_TRUE(makeDirs(dir));
  ASSERT_EQ(::symlink(victim.c_str(), (dir + "/" + name + ".part").c_str()), 0);
  ASSERT_EQ(::symlink(otherVictim.c_str(), (dir + "/" + name + ".json.part").c_str()), 0);
  Outcome got = fetch(url);
  ASSERT_FALSE(got.failed) << got.error;
  EXPECT_EQ(readFileText(victim), "precious");
  EXPECT_EQ(readFileText(otherVictim), "precious too");
  EXPECT_EQ(readFileText(*got.value), content);
  EXPECT_EQ(files(), (std::set<std::string>{name, name + ".json"}));
  EXPECT_NE(readFileText(*got.value + ".json").value_or("").find(sha256Hex(content)), std::string::npos);
}

TEST_F(AssetCacheTest, ContentThatChangesBetweenFetches) {
  std::string version = "version one";
  server.on("/menu.jpg", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, version, "image/jpeg");
  });
  std::string url = server.url("/menu.jpg");
  std::string path = *fetch(url, "rev-1").value;
  version = "version two, longer";
  // The same revision is served from the cache...
  EXPECT_EQ(fetch(url, "rev-1").value, path);
  EXPECT_EQ(readFileText(path), "version one");
  // ...a new revision downloads again and replaces the copy in place.
  EXPECT_EQ(fetch(url, "rev-2").value, path);
  EXPECT_EQ(readFileText(path), "version two, longer");
  EXPECT_EQ(server.hits("/menu.jpg"), 2);

  // A file that changes while it is being sent (length of the old, bytes of the new).
  server.on("/changing.jpg", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 60000;
    spec.declaredLength = 90000;
    spec.closeAfter = 60000;
    server.stream(msg, spec);
  });
  EXPECT_EQ(fetch(server.url("/changing.jpg"), "rev-2").error, "Bad state: Incomplete media transfer");
  EXPECT_EQ(files(), (std::set<std::string>{baseName(path), baseName(path) + ".json"}));
}

TEST_F(AssetCacheTest, RepublishingUnderNewRevisionsKeepsOneCopyPerFile) {
  serve("/a.mp4", patternBytes(0, 20000));
  serve("/b.png", patternBytes(5, 3000));
  for (int publish = 0; publish < 25; ++publish) {
    std::string revision = std::to_string(1767225600000000LL + publish);
    ASSERT_FALSE(fetch(server.url("/a.mp4"), revision).failed);
    ASSERT_FALSE(fetch(server.url("/b.png"), revision).failed);
  }
  EXPECT_EQ(files().size(), 4u);
  EXPECT_EQ(server.hits("/a.mp4"), 25);
}

TEST_F(AssetCacheTest, ConcurrentFetchesOfOneUrlAndRevisionShareOneDownload) {
  server.on("/shared.mp4", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 2 << 20;
    server.stream(msg, spec);
  });
  std::string url = server.url("/shared.mp4");
  int firstProgress = 0, secondProgress = 0;
  auto a = cache.fetch(url, {"r1", [&](long long, long long) { ++firstProgress; }});
  auto b = cache.fetch(url, {"r1", [&](long long, long long) { ++secondProgress; }});
  auto other = cache.fetch(url, {"r2", nullptr});
  Outcome oa = outcomeOf(a), ob = outcomeOf(b), oc = outcomeOf(other);
  ASSERT_FALSE(oa.failed) << oa.error;
  EXPECT_EQ(oa.value, ob.value);
  EXPECT_EQ(oc.value, oa.value);  // another revision downloads again, into the same file
  EXPECT_EQ(server.hits("/shared.mp4"), 2);
  EXPECT_GT(firstProgress, 0);
  EXPECT_EQ(secondProgress, 0);
  // Once finished, the same key starts a fresh fetch (served from the cache).
  EXPECT_EQ(fetch(url, "r2").value, oa.value);
  EXPECT_EQ(server.hits("/shared.mp4"), 2);
}

TEST_F(AssetCacheTest, NonHttpTextsComeBackUnchangedInTheirTurn) {
  VirtualTime vt;
  server.on("/slow.mp4", [&](SoupServerMessage* msg, const std::string&) { server.stall(msg); });
  auto slow = cache.fetch(server.url("/slow.mp4"));
  std::vector<Future<std::optional<std::string>>> others;
  const std::vector<std::string> texts = {"file:///home/x/a.mp4", "/var/lib/a.png", "uploads/a.jpg",
                                          "data:image/png;base64,iVBORw0KGgo=", "ftp://host/a.mp4", "http://", "not a url"};
  for (const auto& t : texts) others.push_back(cache.fetch(t));
  ASSERT_TRUE(runLoopUntil([&] { return server.hits("/slow.mp4") > 0; }));
  for (auto& f : others) EXPECT_FALSE(f.isDone());  // queued behind the running download
  vt.advance(Millis(30000));
  EXPECT_TRUE(outcomeOf(slow).failed);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(outcomeOf(others[i]).value, texts[i]);
  EXPECT_TRUE(files().empty());
}

TEST_F(AssetCacheTest, TheDownloadPolicyDecidesOnlyWhenADownloadIsNeeded) {
  serve("/cached.jpg", "cached bytes");
  serve("/new.jpg", "new bytes");
  std::string cachedPath = *fetch(server.url("/cached.jpg")).value;
  std::vector<std::string> asked;
  LinuxAssetCache::setDownloadPolicy([&asked](std::string destination) {
    asked.push_back(destination);
    return answer(false);
  });
  EXPECT_EQ(fetch(server.url("/cached.jpg")).value, cachedPath);
  Outcome refused = fetch(server.url("/new.jpg"));
  EXPECT_FALSE(refused.failed);
  EXPECT_FALSE(refused.value.has_value());
  EXPECT_EQ(server.hits("/new.jpg"), 0);
  EXPECT_EQ(asked, std::vector<std::string>{server.url("/new.jpg")});

  LinuxAssetCache::setDownloadPolicy([](std::string) -> Task<bool> { throw std::runtime_error("route check failed"); });
  EXPECT_EQ(fetch(server.url("/new.jpg")).error, "route check failed");
  EXPECT_EQ(server.hits("/new.jpg"), 0);
}

// Starting the process-wide caches afresh while a fetch waits for the download policy and a prune
// waits behind it: the old work ends by itself and neither downloads into nor deletes from the
// folder that the new cache has taken over.
TEST_F(AssetCacheTest, WorkLeftOnAResetProcessWideCacheLeavesTheNewOneAlone) {
  serve("/left.jpg", "left bytes");
  serve("/kept.jpg", "kept bytes");
  LinuxAssetCache::resetInstancesForTests();
  Completer<bool> decision;
  int asked = 0;
  LinuxAssetCache::setDownloadPolicy([&asked, &decision](std::string) {
    ++asked;
    return answerOnceGiven(decision.future());
  });
  auto left = LinuxAssetCache::media().fetch(server.url("/left.jpg"));
  auto leftPrune = LinuxAssetCache::media().prune({});
  ASSERT_TRUE(runLoopUntil([&] { return asked == 1; }));

  LinuxAssetCache::resetInstancesForTests();
  LinuxAssetCache::setDownloadPolicy(nullptr);
  Outcome kept = outcomeOf(LinuxAssetCache::media().fetch(server.url("/kept.jpg")));
  ASSERT_TRUE(kept.value.has_value()) << kept.error;
  // The same URL on the new cache while the old fetch of it is still waiting.
  auto again = LinuxAssetCache::media().fetch(server.url("/left.jpg"));

  decision.complete(true);
  EXPECT_TRUE(outcomeOf(left).failed);
  waitFor(leftPrune);
  Outcome fresh = outcomeOf(again);
  ASSERT_TRUE(fresh.value.has_value()) << fresh.error;
  EXPECT_EQ(server.hits("/left.jpg"), 1);
  EXPECT_TRUE(fileExists(*kept.value));
  EXPECT_TRUE(fileExists(*fresh.value));
  LinuxAssetCache::resetInstancesForTests();
}

TEST_F(AssetCacheTest, RedirectsAreFollowedButNeverFromHttpsToHttp) {
  serve("/final.mp4", "final bytes");
  server.on("/moved.mp4", [&](SoupServerMessage* msg, const std::string&) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", "/final.mp4");
    TlsTestServer::reply(msg, 302, "", "text/plain");
  });
  server.on("/downgrade.mp4", [&](SoupServerMessage* msg, const std::string&) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                 server.httpUrl("/final.mp4").c_str());
    TlsTestServer::reply(msg, 302, "", "text/plain");
  });
  Outcome moved = fetch(server.url("/moved.mp4"));
  ASSERT_FALSE(moved.failed) << moved.error;
  EXPECT_EQ(readFileText(*moved.value), "final bytes");
  Outcome down = fetch(server.url("/downgrade.mp4"));
  EXPECT_TRUE(down.failed);
  EXPECT_NE(down.error.find("https to http"), std::string::npos) << down.error;
  EXPECT_EQ(server.hits("/final.mp4"), 1);
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(AssetCacheTest, SizeBudgetAndFreeSpaceLimits) {
  LinuxAssetCache small(home.path("small-cache"), AssetCacheLimits{100'000, 200'000, 1'000'000});
  auto smallFetch = [&](const std::string& path) { return outcomeOf(small.fetch(server.url(path), {"r1", nullptr})); };
  server.on("/grows.bin", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 150'000;
    spec.declareLength = false;
    server.stream(msg, spec);
  });
  serve("/80k.bin", patternBytes(0, 80'000));
  serve("/80k-b.bin", patternBytes(1, 80'000));
  serve("/80k-c.bin", patternBytes(2, 80'000));
  serve("/100001.bin", patternBytes(0, 100'001));

  EXPECT_EQ(smallFetch("/100001.bin").error, "Bad state: Asset exceeds cache size limit");
  // Without a declared length the budget counts the largest asset; the body is cut while streaming.
  EXPECT_EQ(smallFetch("/grows.bin").error, "Bad state: Asset exceeds cache size limit");
  EXPECT_FALSE(smallFetch("/80k.bin").failed);
  EXPECT_FALSE(smallFetch("/80k-b.bin").failed);
  EXPECT_EQ(smallFetch("/80k-c.bin").error, "Bad state: Media cache limit reached; remove unused content");
  // A new revision of a stored URL replaces its copy, so the copy does not count against it.
  EXPECT_FALSE(outcomeOf(small.fetch(server.url("/80k.bin"), {"r2", nullptr})).failed);

  setFreeKiB(1'000'000 / 1024 + 80'000 / 1024);  // just under expected size + reserve
  EXPECT_EQ(smallFetch("/80k-c.bin").error, "Bad state: Media cache limit reached; remove unused content");
  waitFor(small.retain({}));
  Outcome noRoom = smallFetch("/80k-c.bin");
  EXPECT_EQ(noRoom.error, "Bad state: Insufficient space for media");
  EXPECT_EQ(noRoom.failure.cause, AssetFetchFailure::Cause::space);
  EXPECT_EQ(noRoom.failure.bytesNeeded, 80'000);
  EXPECT_FALSE(waitFor(small.hasRoomFor(80'000)));
  setFreeKiB(2000);
  EXPECT_TRUE(waitFor(small.hasRoomFor(80'000)));
  EXPECT_FALSE(smallFetch("/80k-c.bin").failed);

  fakes.add("df", "echo 'df: /x: No such file or directory' >&2; exit 1");
  EXPECT_EQ(smallFetch("/80k.bin").error, "Bad state: df: df: /x: No such file or directory");
  fakes.add("df", "echo 'Filesystem 1024-blocks'; echo '/dev/x 10 2'");
  EXPECT_NE(smallFetch("/80k.bin").error.find("unexpected df output"), std::string::npos);
  fakes.add("df", "echo 'Filesystem 1024-blocks Used Available'; echo '/dev/x 10 2 lots 1% /'");
  EXPECT_NE(smallFetch("/80k.bin").error.find("unexpected df output"), std::string::npos);
  // df is asked about the cache folder itself.
  auto calls = fakes.calls("df");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"-Pk", home.path("small-cache")}));
}

TEST_F(AssetCacheTest, TheFreeSpaceProbeRunsWhileTheServerAnswersAndKeepsItsPlaceAmongTheChecks) {
  // The server holds its answer until the probe has been started, so a probe that waited for
  // the response headers would never run and the fetch would never end.
  struct Case {
    const char* name;
    int status;
    bool probeFails;
    const char* error;  // empty: the download succeeds
  };
  const std::vector<Case> cases = {
      {"both fine", 200, false, ""},
      {"refused response, failing probe", 404, true, "Bad state: Media HTTP 404"},
      {"good response, failing probe", 200, true, "Bad state: df: df: no such disk"},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.probeFails)
      fakes.add("df", "echo 'df: no such disk' >&2; exit 1");
    else
      setFreeKiB(100LL * 1024 * 1024);
    const std::string path = "/held-" + std::to_string(++n) + ".jpg";
    const size_t probesBefore = fakes.calls("df").size();
    SoupServerMessage* held = nullptr;
    server.on(path, [&](SoupServerMessage* msg, const std::string&) {
      soup_server_message_pause(msg);
      held = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    });
    auto f = cache.fetch(server.url(path), {"r1", nullptr});
    ASSERT_TRUE(runLoopUntil([&] { return held && fakes.calls("df").size() > probesBefore; }, 30000)) << c.name;
    EXPECT_FALSE(f.isDone()) << c.name;
    TlsTestServer::reply(held, c.status, "picture bytes", "image/jpeg");
    soup_server_message_unpause(held);
    g_object_unref(held);
    Outcome o = outcomeOf(f);
    EXPECT_EQ(o.error, c.error) << c.name;
    if (*c.error) continue;
    ASSERT_TRUE(o.value) << c.name;
    EXPECT_EQ(readFileText(*o.value), std::optional<std::string>("picture bytes")) << c.name;
  }
}

TEST_F(AssetCacheTest, RetainAndPruneRemoveWhatIsNoLongerUsed) {
  serve("/one.mp4", "1");
  serve("/two.mp4", "22");
  serve("/three.mp4", "333");
  std::string one = *fetch(server.url("/one.mp4"), "").value;
  std::string two = *fetch(server.url("/two.mp4"), "").value;
  std::string three = *fetch(server.url("/three.mp4"), "").value;
  std::ofstream(dir + "/stray.mp4.part") << "left over";
  makeDirs(dir + "/sub");
  std::ofstream(dir + "/sub/kept.txt") << "not ours";

  waitFor(cache.retain({server.url("/one.mp4"), server.url("/three.mp4")}));
  EXPECT_EQ(files(), (std::set<std::string>{baseName(one), baseName(one) + ".json", baseName(three),
                                            baseName(three) + ".json", "sub"}));
  waitFor(cache.prune({three, "/elsewhere/" + baseName(one)}));
  EXPECT_EQ(files(), (std::set<std::string>{baseName(three), baseName(three) + ".json", "sub"}));
  waitFor(cache.retain({}));
  EXPECT_EQ(files(), std::set<std::string>{"sub"});
  EXPECT_TRUE(fileExists(dir + "/sub/kept.txt"));
  (void)two;

  LinuxAssetCache absent(home.path("never-made"));
  EXPECT_NO_THROW(waitFor(absent.retain({})));
}

TEST(AssetCacheNamesTest, ExtensionsAndInstanceFolders) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://cdn.example/a/clip.MP4", "MP4"},      {"https://cdn.example/a/b.tar.gz", "gz"},
      {"https://cdn.example/a/file", "media"},        {"https://cdn.example/a/x.verylongext", "media"},
      {"https://cdn.example/a/x.jpg?v=2#top", "jpg"}, {"https://cdn.example/dir.v2/file", "media"},
      {"https://cdn.example/a/x.", "media"},          {"http://cdn.example/a/%E2%82%AC.png", "png"},
  };
  for (const auto& [url, ext] : cases) {
    EXPECT_EQ(LinuxAssetCache::extensionOf(url), ext) << url;
    EXPECT_EQ(LinuxAssetCache::fileName(url), sha256Hex(url) + "." + ext) << url;
  }
  TempHome home;
  LinuxAssetCache::resetInstancesForTests();
  EXPECT_EQ(LinuxAssetCache::media().directory(), home.path(".local/share/lumenvia-player/media-cache"));
  EXPECT_EQ(LinuxAssetCache::instance().directory(), home.path(".local/share/lumenvia-player/trigger-cache"));
  EXPECT_NE(&LinuxAssetCache::media(), &LinuxAssetCache::instance());
  LinuxAssetCache::resetInstancesForTests();
}

}  // namespace
