// The HTTP client against a local libsoup TLS server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "platform/http_client.hpp"
#include "platform/http_session.hpp"
#include "support/gzip_body.hpp"
#include "support/proc_status.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

using namespace lv;
using namespace lvtest;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  TempHome home;
  TrustCa trust{testPki().caFile};
  TlsTestServer server;

  HttpResponse get(const std::string& url, HttpTimeouts timeouts = {}) {
    HttpRequest r;
    r.url = url;
    r.timeouts = timeouts;
    return runTask(HttpClient::instance().send(r));
  }
};

TEST_F(HttpClientTest, JsonRoundTripWithHeaders) {
  server.on("/echo", [](SoupServerMessage* msg, const std::string&) {
    auto in = parseJson(TlsTestServer::requestBody(msg));
    json out;
    out["echo"] = in ? *in : json();
    out["content_type"] = TlsTestServer::requestHeader(msg, "Content-Type");
    out["token"] = TlsTestServer::requestHeader(msg, "Authorization");
    out["method"] = soup_server_message_get_method(msg);
    TlsTestServer::reply(msg, 201, out.dump());
  });
  HttpRequest r;
  r.method = "POST";
  r.url = server.url("/echo");
  json payload = {{"n", 7}, {"real", 30.0}, {"text", "gr\xc3\xbc\xc3\x9f"}};
  r.body = payload.dump();
  r.contentType = "application/json";
  r.headers.push_back({"Authorization", "Bearer abc"});
  HttpResponse resp = runTask(HttpClient::instance().send(r));
  ASSERT_EQ(resp.errorKind, HttpErrorKind::none) << resp.error;
  EXPECT_EQ(resp.status, 201);
  EXPECT_EQ(resp.header("content-type").value_or(""), "application/json");
  auto body = parseJson(resp.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["echo"], payload);
  EXPECT_TRUE((*body)["echo"]["real"].is_number_float());
  EXPECT_EQ((*body)["content_type"], "application/json");
  EXPECT_EQ((*body)["token"], "Bearer abc");
  EXPECT_EQ((*body)["method"], "POST");
  EXPECT_EQ(resp.bytesReceived, static_cast<long long>(resp.body.size()));
}

TEST_F(HttpClientTest, StatusesAreResponsesAndHeadCarriesOnlyHeaders) {
  server.on("/blob", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 123456;
    server.stream(msg, spec);
  });
  HttpResponse missing = get(server.url("/nothing-here"));
  EXPECT_EQ(missing.errorKind, HttpErrorKind::none);
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.ok());

  HttpRequest head;
  head.method = "HEAD";
  head.url = server.url("/blob");
  HttpResponse resp = runTask(HttpClient::instance().send(head));
  ASSERT_EQ(resp.errorKind, HttpErrorKind::none) << resp.error;
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.contentLength, 123456);
  EXPECT_TRUE(resp.body.empty());
}

// What send() holds in memory has a bound: a declared length past it is refused before any of
// the body is read, and a body that grows past it as it arrives, plain or unpacked from a small
// gzip answer (256 KiB unpacking to 256 MiB), is cut off there. A body of just the bound, and a HEAD that declares more, pass.
TEST_F(HttpClientTest, HeldBodiesEndAtTheirBoundDeclaredReadOrUnpacked) {
  constexpr long long kThirtyGb = 30LL * 1000 * 1000 * 1000;
  const std::string bomb = gzipOfZeros(256LL << 20);
  server.on("/declared", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = kThirtyGb;
    spec.blockSize = 256 * 1024;
    server.stream(msg, spec);
  });
  server.on("/undeclared", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 100LL << 20;
    spec.declareLength = false;
    spec.blockSize = 256 * 1024;
    server.stream(msg, spec);
  });
  server.on("/packed", [&](SoupServerMessage* msg, const std::string&) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Content-Encoding", "gzip");
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_STATIC, bomb.data(), bomb.size());
  });
  for (long long n : {1LL << 20, (1LL << 20) + 1})
    server.on("/size" + std::to_string(n), [&, n](SoupServerMessage* msg, const std::string&) {
      StreamSpec spec;
      spec.total = n;
      server.stream(msg, spec);
    });

  struct Case {
    std::string path;
    std::string method;
    std::size_t limit;
    std::string refusal;  // empty: the answer is taken whole
  } cases[] = {
      {"/declared", "GET", kHeldBodyLimit, "answer of 30000000000 bytes declared, longer than 67108864 bytes: "},
      {"/undeclared", "GET", kHeldBodyLimit, "answer longer than 67108864 bytes: "},
      {"/packed", "GET", kHeldBodyLimit, "answer longer than 67108864 bytes: "},
      {"/declared", "HEAD", kHeldBodyLimit, ""},
      {"/size1048576", "GET", 1 << 20, ""},
      {"/size1048577", "GET", 1 << 20, "answer of 1048577 bytes declared, longer than 1048576 bytes: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    long long grownKiB = 0;
    HttpRequest r;
    r.method = c.method;
    r.url = server.url(c.path);
    r.bodyLimit = c.limit;
    r.timeouts.totalMs = 60000;
    HttpResponse resp;
    {
      ResidentGrowth growth;
      resp = runTask(HttpClient::instance().send(r), 60000);
      grownKiB = growth.peakKiB();
    }
    EXPECT_EQ(resp.status, 200);
    if (c.refusal.empty()) {
      EXPECT_EQ(resp.errorKind, HttpErrorKind::none) << resp.error;
      EXPECT_EQ(resp.body.size(), c.method == "HEAD" ? 0u : c.limit);
      continue;
    }
    EXPECT_EQ(resp.errorKind, HttpErrorKind::tooLarge);
    EXPECT_EQ(resp.error, c.refusal + server.url(c.path));
    EXPECT_TRUE(resp.body.empty());
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory in quarantine
    EXPECT_LT(grownKiB, (64 + 48) * 1024) << "resident memory grew by " << grownKiB << " KiB";
#else
    (void)grownKiB;
#endif
  }
  // The refused exchanges left no connection reading on.
  EXPECT_EQ(HttpClient::exchangesInFlight(), 0u);
}

TEST_F(HttpClientTest, MultipartFormReachesTheServerWhole) {
  std::string filePath = home.path("upload.log");
  std::string fileContent = patternBytes(0, 300000);
  std::ofstream(filePath, std::ios::binary) << fileContent;

  std::map<std::string, std::string> seen;
  server.on("/upload", [&](SoupServerMessage* msg, const std::string&) {
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(msg), body);
    g_bytes_unref(body);
    for (int i = 0; mp && i < soup_multipart_get_length(mp); ++i) {
      SoupMessageHeaders* h = nullptr;
      GBytes* part = nullptr;
      soup_multipart_get_part(mp, i, &h, &part);
      char* disposition = nullptr;
      GHashTable* params = nullptr;
      soup_message_headers_get_content_disposition(h, &disposition, &params);
      std::string name = static_cast<const char*>(g_hash_table_lookup(params, "name"));
      const char* filename = static_cast<const char*>(g_hash_table_lookup(params, "filename"));
      gsize n = 0;
      const char* d = static_cast<const char*>(g_bytes_get_data(part, &n));
      seen[name] = std::string(d ? d : "", n);
      if (filename) seen[name + ".filename"] = filename;
      const char* type = soup_message_headers_get_content_type(h, nullptr);
      if (filename && type) seen[name + ".type"] = type;
      g_free(disposition);
      g_hash_table_destroy(params);
    }
    if (mp) soup_multipart_free(mp);
    TlsTestServer::reply(msg, 200, "{}");
  });

  HttpRequest r;
  r.method = "POST";
  r.url = server.url("/upload");
  r.multipart.push_back({"player_code", "ABC123"});
  r.multipart.push_back({"logs", "", "", "text/plain", filePath});
  r.multipart.push_back({"shot", "\x89PNG-bytes", "shot.png", "image/png", ""});
  HttpResponse resp = runTask(HttpClient::instance().send(r));
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(seen["player_code"], "ABC123");
  EXPECT_EQ(seen["logs"], fileContent);
  EXPECT_EQ(seen["logs.filename"], "upload.log");
  EXPECT_EQ(seen["logs.type"], "text/plain");
  EXPECT_EQ(seen["shot"], "\x89PNG-bytes");
  EXPECT_EQ(seen["shot.filename"], "shot.png");
  EXPECT_EQ(seen["shot.type"], "image/png");

  r.multipart[1].filePath = home.path("missing.log");
  HttpResponse unreadable = runTask(HttpClient::instance().send(r));
  EXPECT_EQ(unreadable.errorKind, HttpErrorKind::io);
  EXPECT_NE(unreadable.error.find("missing.log"), std::string::npos);
}

// ---------------------------------------------------------------- time-outs, in virtual time
struct StallCase {
  const char* name;
  HttpTimeouts timeouts;
  long long firesAfterMs;
  const char* errorText;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class HttpStallTest : public HttpClientTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(HttpStallTest, EachTimeOutFiresAtItsLimitAndNotBefore) {
  const StallCase& c = GetParam();
  VirtualTime vt;
  SilentTcpServer silent;
  bool bodyStarted = false;
  server.on("/no-answer", [&](SoupServerMessage* msg, const std::string&) { server.stall(msg); });
  server.on("/stops", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 1 << 20;
    spec.stallAfter = 100000;
    server.stream(msg, spec);
  });
  std::string name = c.name;
  std::string url = name == "connect" ? silent.url("/x") : name == "firstByte" || name == "total" ? server.url("/no-answer")
                                                                                                  : server.url("/stops");
  url += "?X-Amz-Signature=TOPSECRET123#part";  // a signed address: its error text keeps the path only
  HttpRequest r;
  r.url = url;
  r.timeouts = c.timeouts;
  DownloadOptions d;
  d.destination = home.path("stalled.bin");
  d.onProgress = [&](long long got, long long) { bodyStarted = got >= 100000; };
  auto result = launch(HttpClient::instance().download(r, d));

  // Wait (in real time) until the exchange is stuck where the case wants it.
  auto stuck = [&] {
    if (name == "connect") return silent.connections() > 0;
    if (name == "betweenChunks") return bodyStarted;
    return server.hits("/no-answer") > 0;
  };
  ASSERT_TRUE(runLoopUntil(stuck));
  pumpLoop(20);
  vt.advance(Millis(c.firesAfterMs - 1));
  pumpLoop(20);
  EXPECT_FALSE(result.isDone()) << c.name << " fired early";
  vt.advance(Millis(1));
  ASSERT_TRUE(runLoopUntil([&] { return result.isDone(); }, kEventBoundMs)) << c.name << " never fired";
  HttpResponse resp = *result.state()->value;
  EXPECT_EQ(resp.errorKind, HttpErrorKind::timeout) << resp.error;
  EXPECT_NE(resp.error.find(c.errorText), std::string::npos) << resp.error;
  EXPECT_NE(resp.error.find(url.substr(0, url.find('?'))), std::string::npos) << resp.error;
  EXPECT_EQ(resp.error.find("TOPSECRET"), std::string::npos) << resp.error;
  EXPECT_EQ(resp.error.find("part"), std::string::npos) << resp.error;
  EXPECT_FALSE(fileExists(d.destination));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, HttpStallTest,
    ::testing::Values(StallCase{"connect", {15000, 30000, 30000, std::nullopt}, 15000, "connection time-out"},
                      StallCase{"firstByte", {15000, 30000, 30000, std::nullopt}, 30000, "no response within"},
                      StallCase{"betweenChunks", {15000, 30000, 20000, std::nullopt}, 20000, "no data received"},
                      StallCase{"total", {std::nullopt, std::nullopt, std::nullopt, 45000}, 45000, "request time-out"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- streamed download
TEST_F(HttpClientTest, LargeDownloadIsStreamedToDiskWithSmallMemory) {
  constexpr long long kTotal = 200LL * 1024 * 1024;
  server.on("/big", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = kTotal;
    spec.blockSize = 256 * 1024;
    server.stream(msg, spec);
  });
  // What the callbacks write lives as long as they do: a download that outlasts the test's
  // wait still runs while the server is taken down.
  struct Seen {
    long long rssPeak = 0;
    long long lastTotal = 0;
    int progressCalls = 0;
    Sha256 streamed;
  };
  auto seen = std::make_shared<Seen>();
  const long long rssBefore = residentKiB();
  seen->rssPeak = rssBefore;
  HttpRequest r;
  r.url = server.url("/big");
  r.timeouts.betweenChunksMs = 10000;
  DownloadOptions d;
  d.destination = home.path("big.bin");
  d.onChunk = [seen](const char* data, size_t n) { seen->streamed.update(data, n); };
  d.onProgress = [seen](long long, long long total) {
    seen->lastTotal = total;
    if (++seen->progressCalls % 64 == 0) seen->rssPeak = std::max(seen->rssPeak, residentKiB());
  };
  HttpResponse resp = runTask(HttpClient::instance().download(r, d), 120000);
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(resp.bytesReceived, kTotal);
  EXPECT_EQ(resp.contentLength, kTotal);
  EXPECT_EQ(seen->lastTotal, kTotal);
  EXPECT_EQ(fileSize(d.destination), kTotal);
  EXPECT_EQ(seen->streamed.hexDigest(), *sha256FileHex(d.destination));
  // Spot checks of the bytes on disk.
  std::ifstream f(d.destination, std::ios::binary);
  for (long long offset : {0LL, 12345678LL, kTotal - 4096}) {
    std::string got(4096, '\0');
    f.seekg(offset);
    f.read(got.data(), 4096);
    EXPECT_EQ(got, patternBytes(offset, 4096)) << "at " << offset;
  }
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory in quarantine
  EXPECT_LT(seen->rssPeak - rssBefore, 48 * 1024) << "resident memory grew by " << (seen->rssPeak - rssBefore) << " KiB";
#endif
}

TEST_F(HttpClientTest, DownloadErrorsRemoveThePartialFile) {
  server.on("/short", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 200000;
    spec.closeAfter = 70000;
    server.stream(msg, spec);
  });
  server.on("/declared-big", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 5000;
    server.stream(msg, spec);
  });
  server.on("/grows", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 1LL << 30;
    spec.declareLength = false;
    server.stream(msg, spec);
  });
  server.on("/missing", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 404, "gone", "text/plain"); });

  struct Case {
    const char* path;
    std::optional<long long> maxBytes;
    HttpErrorKind kind;
    int status;
  };
  for (const Case& c : {Case{"/short", std::nullopt, HttpErrorKind::truncated, 200},
                        Case{"/declared-big", 4999, HttpErrorKind::tooLarge, 200},
                        Case{"/grows", 300000, HttpErrorKind::tooLarge, 200},
                        Case{"/missing", std::nullopt, HttpErrorKind::none, 404}}) {
    HttpRequest r;
    r.url = server.url(c.path);
    DownloadOptions d;
    d.destination = home.path("out.bin");
    d.maxBytes = c.maxBytes;
    HttpResponse resp = runTask(HttpClient::instance().download(r, d));
    EXPECT_EQ(resp.errorKind, c.kind) << c.path << ": " << resp.error;
    EXPECT_EQ(resp.status, c.status) << c.path;
    EXPECT_FALSE(fileExists(d.destination)) << c.path;
    if (c.status == 404) {
      EXPECT_EQ(resp.body, "gone");
    }
  }
}

TEST_F(HttpClientTest, AbandonedBodyDoesNotBlockAndTheNextRequestWorks) {
  server.on("/stops", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 1 << 20;
    spec.stallAfter = 100000;
    server.stream(msg, spec);
  });
  server.on("/ok", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "fine", "text/plain"); });
  HttpRequest r;
  r.url = server.url("/stops");
  auto stream = runTask(HttpClient::instance().open(r));
  ASSERT_EQ(stream->response().status, 200);
  EXPECT_EQ(stream->response().contentLength, 1 << 20);
  HttpChunk first = runTask(stream->read());
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(std::string(first.data(), 16), patternBytes(0, 16));
  gint64 before = g_get_monotonic_time();
  stream.reset();  // the server has stopped sending: closing must not wait for the rest
  EXPECT_LT(g_get_monotonic_time() - before, 500000);
  EXPECT_EQ(get(server.url("/ok")).body, "fine");
}

// ---------------------------------------------------------------- trust
TEST_F(HttpClientTest, CertificateOfAnotherAuthorityIsRefused) {
  server.on("/ok", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "{}"); });
  ASSERT_TRUE(get(server.url("/ok")).ok());
  {
    TrustCa other(testPki().otherCaFile);
    HttpResponse resp = get(server.url("/ok"));
    EXPECT_EQ(resp.errorKind, HttpErrorKind::tls) << resp.error;
    EXPECT_EQ(resp.status, 0);
  }
  {
    TrustCa none("");  // system authorities only
    EXPECT_EQ(get(server.url("/ok")).errorKind, HttpErrorKind::tls);
  }
  EXPECT_EQ(server.hits("/ok"), 1);
}

// Every connection verifies with the session's one trust list, and trusts a server only as the
// handshake's own verification did: chained to an authority the player trusts, for the host
// asked for, and with keys of at least 80 bits of security (RSA of 1024 bits or more); and only
// with a certificate meant for servers where it names the uses it is meant for.
TEST_F(HttpClientTest, ServersAreTrustedOnlyByAKnownAuthorityForTheirNameWithStrongKeys) {
  const TestPki& pki = testPki();
  const std::string dir = home.path("certs");
  ASSERT_TRUE(makeDirs(dir));
  const std::string caKey = joinPath(pki.dir, "ca.key");
  struct Case {
    const char* what;
    IssuedCertificate shown;
    bool trusted;
  } cases[] = {
      {"the private authority's server", {pki.serverCert, pki.serverKey}, true},
      {"a 1024-bit key", issueCertificate(dir, "rsa1024", "IP:127.0.0.1", pki.caFile, caKey, 1024), true},
      {"an unknown authority's server",
       issueCertificate(dir, "stranger", "IP:127.0.0.1", pki.otherCaFile, joinPath(pki.dir, "other-ca.key")), false},
      {"a certificate for another name", issueCertificate(dir, "elsewhere", "DNS:elsewhere.invalid", pki.caFile, caKey),
       false},
      {"a 768-bit key", issueCertificate(dir, "rsa768", "IP:127.0.0.1", pki.caFile, caKey, 768), false},
      {"a certificate for clients only",
       issueCertificate(dir, "client-only", "IP:127.0.0.1", pki.caFile, caKey, 2048, "clientAuth"), false},
      {"one for clients and servers",
       issueCertificate(dir, "client-server", "IP:127.0.0.1", pki.caFile, caKey, 2048, "clientAuth,serverAuth"), true},
      {"one that names no uses", issueCertificate(dir, "any-use", "IP:127.0.0.1", pki.caFile, caKey, 2048, ""), true},
  };
  for (const Case& c : cases) {
    TlsTestServer server(c.shown.cert, c.shown.key);
    server.on("/ok", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "{}"); });
    HttpResponse resp = get(server.url("/ok"));
    EXPECT_EQ(resp.ok(), c.trusted) << c.what << ": " << resp.error;
    EXPECT_EQ(resp.errorKind, c.trusted ? HttpErrorKind::none : HttpErrorKind::tls) << c.what;
    EXPECT_EQ(server.hits("/ok"), c.trusted ? 1 : 0) << c.what;
  }
}

// Idle connections to several servers hold no trust list of their own (each used to parse the
// whole authority file again, some 3 MiB of certificate trees apiece, on both sides).
TEST_F(HttpClientTest, IdleConnectionsHoldNoTrustListOfTheirOwn) {
  auto heapInUse = [] {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
  };
  std::vector<std::unique_ptr<TlsTestServer>> servers;
  for (int i = 0; i < 5; ++i) {
    servers.push_back(std::make_unique<TlsTestServer>());
    servers.back()->on("/ok", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "{}"); });
  }
  ASSERT_TRUE(get(servers[0]->url("/ok")).ok());  // the session and its trust list are made
  const long long before = heapInUse();
  for (size_t i = 1; i < servers.size(); ++i) ASSERT_TRUE(get(servers[i]->url("/ok")).ok());
  const long long grown = heapInUse() - before;
  EXPECT_LT(grown, 4LL << 20) << "four more idle connections took " << grown / 1024 << " KiB";
}

// The combined trust file is read again for every connection, so it stays while the session
// lives; one left behind by a process that was killed goes when the next one writes its own.
TEST_F(HttpClientTest, TheTrustFileLivesWithTheSessionAndThoseOfEndedProcessesAreRemoved) {
  const std::string folder = Paths::get().appSupportDir;
  ASSERT_TRUE(makeDirs(folder));
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string stale = joinPath(folder, "trust-" + std::to_string(ended) + ".pem");
  const std::string living = joinPath(folder, "trust-1.pem");  // the init process never ends
  const std::string own = joinPath(folder, "trust-" + std::to_string(getpid()) + ".pem");
  ASSERT_TRUE(writeFileAtomic(stale, "left by a killed player"));
  ASSERT_TRUE(writeFileAtomic(living, "another player's"));

  dropSharedSoupSession();  // the next request builds the session and its trust file afresh
  server.on("/ok", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "{}"); });
  ASSERT_TRUE(get(server.url("/ok")).ok());
  EXPECT_FALSE(fileExists(stale));
  EXPECT_TRUE(fileExists(living));
  EXPECT_TRUE(fileExists(own));
  dropSharedSoupSession();
  EXPECT_FALSE(fileExists(own));
}

// ---------------------------------------------------------------- redirects
TEST_F(HttpClientTest, RedirectsFollowOnlyWhenAskedAndNeverDownToHttp) {
  server.on("/to-http", [&](SoupServerMessage* msg, const std::string&) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                 server.httpUrl("/target").c_str());
    TlsTestServer::reply(msg, 302, "", "text/plain");
  });
  server.on("/hop", [](SoupServerMessage* msg, const std::string&) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", "/target?x=1");
    TlsTestServer::reply(msg, 301, "", "text/plain");
  });
  server.on("/loop", [](SoupServerMessage* msg, const std::string&) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", "/loop");
    TlsTestServer::reply(msg, 307, "", "text/plain");
  });
  server.on("/target", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, "landed", "text/plain"); });

  HttpResponse notFollowed = get(server.url("/hop"));
  EXPECT_EQ(notFollowed.errorKind, HttpErrorKind::none);
  EXPECT_EQ(notFollowed.status, 301);
  EXPECT_EQ(notFollowed.header("location").value_or(""), "/target?x=1");
  EXPECT_EQ(server.hits("/target"), 0);

  auto follow = [&](const std::string& path, int max = 5) {
    HttpRequest r;
    r.url = server.url(path);
    r.followRedirects = true;
    r.maxRedirects = max;
    return runTask(HttpClient::instance().send(r));
  };
  HttpResponse followed = follow("/hop");
  ASSERT_TRUE(followed.ok()) << followed.error;
  EXPECT_EQ(followed.body, "landed");
  EXPECT_EQ(followed.finalUrl, server.url("/target?x=1"));

  HttpResponse down = follow("/to-http");
  EXPECT_EQ(down.errorKind, HttpErrorKind::redirect);
  EXPECT_NE(down.error.find("https to http"), std::string::npos) << down.error;
  EXPECT_EQ(server.hits("/target"), 1);  // only the https hop above

  HttpResponse looping = follow("/loop", 3);
  EXPECT_EQ(looping.errorKind, HttpErrorKind::redirect);
  EXPECT_EQ(server.hits("/loop"), 4);
}

// Error texts name addresses without their query or fragment, where signatures and tokens go.
TEST_F(HttpClientTest, ErrorTextsNameAddressesWithoutTheirQuery) {
  const std::string secret = "X-Amz-Signature=TOPSECRET123&token=TOPSECRET456";
  server.on("/to", [&](SoupServerMessage* msg, const std::string& path) {
    const std::string target = path == "/to-http" ? server.httpUrl("/media/a.mp4?" + secret)
                               : path == "/to-ftp" ? "ftp://127.0.0.1/media/a.mp4?" + secret
                                                   : "http://[::1/media?" + secret;
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", target.c_str());
    TlsTestServer::reply(msg, 302, "", "text/plain");
  });
  struct Case {
    std::string name;
    std::string url;
    bool follow;
    HttpErrorKind kind;
    std::string named;  // the address as the error text names it
  };
  const std::vector<Case> cases = {
      {"redirect down to http", server.url("/to-http?" + secret), true, HttpErrorKind::redirect,
       server.httpUrl("/media/a.mp4")},
      {"redirect to another scheme", server.url("/to-ftp"), true, HttpErrorKind::redirect, "ftp://127.0.0.1/media/a.mp4"},
      {"unreadable redirect", server.url("/to-bad"), true, HttpErrorKind::redirect, "http://[::1/media"},
      {"not http", "ftp://127.0.0.1/media/a.mp4?" + secret, false, HttpErrorKind::invalidUrl,
       "ftp://127.0.0.1/media/a.mp4"},
      {"no host", "https:///media/a.mp4?" + secret, false, HttpErrorKind::invalidUrl, "https:///media/a.mp4"},
      {"unparsable", "https://127.0.0.1:99999/media/a.mp4?" + secret + "#frag", false, HttpErrorKind::invalidUrl,
       "https://127.0.0.1:99999/media/a.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.url = c.url;
    r.followRedirects = c.follow;
    HttpResponse resp = runTask(HttpClient::instance().send(r));
    EXPECT_EQ(resp.errorKind, c.kind) << resp.error;
    EXPECT_NE(resp.error.find(c.named), std::string::npos) << resp.error;
    EXPECT_EQ(resp.error.find("TOPSECRET"), std::string::npos) << resp.error;
    EXPECT_EQ(resp.error.find("frag"), std::string::npos) << resp.error;
  }
}

TEST_F(HttpClientTest, BadUrlsAndRefusedConnections) {
  for (const char* url : {"ftp://127.0.0.1/file", "not a url", "/relative/path", "https://"}) {
    HttpResponse resp = get(url);
    EXPECT_EQ(resp.errorKind, HttpErrorKind::invalidUrl) << url;
  }
  // A port that nothing listens on.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  HttpResponse refused = get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  EXPECT_EQ(refused.errorKind, HttpErrorKind::connect) << refused.error;
}

}  // namespace

