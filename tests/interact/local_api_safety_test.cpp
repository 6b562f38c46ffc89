// The loopback trigger servers take calls from programs of this device only, decide on a
// request's head before its body is read, and keep their connections bounded. Real HTTP over
// raw sockets, so every header is the test's to choose.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/paths.hpp"
#include "interact/interact_fixture.hpp"
#include "platform/loopback_server.hpp"
#include "support/proc_status.hpp"
#include "support/raw_http.hpp"

namespace interact {
namespace {

using lvtest::closedByServer;
using lvtest::connectTo;
using lvtest::RawReply;

RawReply roundTrip(int port, const std::string& request) { return lvtest::roundTripFrom("127.0.0.1", port, request); }

struct UploadReply {
  RawReply reply;
  long long bodyBytesSent = 0;
};

// Declares a body of `total` bytes and streams it until the server answers; the body is made
// block by block, never held whole.
UploadReply upload(int port, const std::string& head, long long total) {
  UploadReply result;
  std::atomic<bool> done{false};
  std::thread client([&] {
    int fd = connectTo(port);
    if (fd < 0) {
      done = true;
      return;
    }
    std::string request = head + "Content-Length: " + std::to_string(total) + "\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    fcntl(fd, F_SETFL, O_NONBLOCK);
    static const std::string block(64 * 1024, 'x');
    long long sent = 0;
    std::string text;
    while (true) {
      pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 15000) <= 0) break;
      if (p.revents & POLLIN) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.find("\r\n\r\n") != std::string::npos && lvtest::parseRawReply(text).body.find('}') != std::string::npos)
          break;
        continue;
      }
      if (p.revents & POLLOUT) {
        ssize_t n = write(fd, block.data(), static_cast<size_t>(std::min<long long>(block.size(), total - sent)));
        if (n > 0) sent += n;
      }
      if (p.revents & (POLLERR | POLLHUP)) break;
    }
    close(fd);
    result.reply = lvtest::parseRawReply(text);
    result.bodyBytesSent = sent;
    done = true;
  });
  lvtest::runLoopUntil([&] { return done.load(); }, 60000);
  client.join();
  return result;
}

class LocalApiSafety : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(replace(json::array({item("door", "enqueue", {{"local_api", json::array({"door"})}}),
                                     item("top", "enqueue", {{"local_api", json::array({"top"})}, {"play_on_top", true}})})));
    engine().apiPort = 0;
    engine().compatPort = 0;
    lvtest::waitFor(engine().start());
    api = engine().listeningApiPort();
    compat = engine().listeningCompatPort();
    ASSERT_GT(api, 0);
    ASSERT_GT(compat, 0);
  }
  std::string hostOf(int port) const { return "127.0.0.1:" + std::to_string(port); }
  std::string get(int, const std::string& path, const std::string& headers) const {
    return "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
  }
  std::string bearer() const { return "Authorization: Bearer " + engine_->apiToken() + "\r\n"; }

  int api = 0;
  int compat = 0;
};

TEST_F(LocalApiSafety, CallsFromPagesOfOtherSitesAndRenamedHostsFireNothing) {
  const std::string own = "Host: " + hostOf(compat) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"own host", get(compat, "/trigger/door", own), 200},
      {"localhost", get(compat, "/trigger/door", "Host: LOCALHOST:" + std::to_string(compat) + "\r\n"), 200},
      {"a loopback page", get(compat, "/trigger/door", own + "Origin: http://localhost:8080\r\n"), 200},
      {"a foreign origin", get(compat, "/trigger/door", own + "Origin: https://evil.example\r\n"), 403},
      {"an opaque origin", get(compat, "/trigger/door", own + "Origin: null\r\n"), 403},
      {"a foreign referer", get(compat, "/trigger/door", own + "Referer: https://evil.example/page.html\r\n"), 403},
      {"a cross-site fetch", get(compat, "/trigger/door", own + "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"a rebound host name", get(compat, "/trigger/door", "Host: evil.example:" + std::to_string(compat) + "\r\n"), 403},
      {"the host without the port", get(compat, "/trigger/door", "Host: 127.0.0.1\r\n"), 200},
      {"localhost without the port", get(compat, "/trigger/door", "Host: localhost\r\n"), 200},
      {"another port", get(compat, "/trigger/door", "Host: 127.0.0.1:" + std::to_string(compat + 1) + "\r\n"), 403},
      {"a foreign page with the host without the port",
       get(compat, "/trigger/door", "Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n"), 403},
      {"a plain program without a host", "GET /trigger/door HTTP/1.0\r\n\r\n", 200},
      {"a cross-site form post",
       "POST /trigger/door HTTP/1.1\r\n" + own +
           "Origin: https://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: 3\r\nConnection: close\r\n\r\na=1",
       403},
      {"a chunked post",
       "POST /trigger/door HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\na=1\r\n0\r\n\r\n",
       413},
      {"a foreign origin on the token api",
       "POST /v1/interactivity/door HTTP/1.1\r\nHost: " + hostOf(api) + "\r\n" + bearer() +
           "Origin: https://evil.example\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       403},
      {"the token api without a host", "POST /v1/interactivity/door HTTP/1.0\r\n" + bearer() + "\r\n", 200},
      {"the token api with the host without the port",
       "POST /v1/interactivity/door HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer() + "Content-Length: 0\r\nConnection: close\r\n\r\n",
       200},
      {"a foreign page on the token api without a host",
       "POST /v1/interactivity/door HTTP/1.0\r\n" + bearer() + "Origin: https://evil.example\r\n\r\n", 403},
      {"a chunked body on the token api",
       "POST /v1/interactivity/door HTTP/1.1\r\nHost: " + hostOf(api) + "\r\n" + bearer() +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n",
       413},
  };
  size_t fired = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = c.request.find("/v1/") != std::string::npos ? api : compat;
    RawReply reply = roundTrip(port, c.request);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) ++fired;
    EXPECT_EQ(engine().queueLength(), fired) << "a refused call fired";
    const bool tokenApi = port == api;
    const json refused = tokenApi ? json{{"success", false}} : json{{"success", false}, {"fired", 0}};
    if (c.status != 200) {
      EXPECT_EQ(lv::parseJson(reply.body), refused);
    }
  }
}

TEST_F(LocalApiSafety, AHugeUploadIsRefusedAtItsHeadAndMemoryStaysFlat) {
  constexpr long long kUpload = 256LL << 20;
  const long long before = lvtest::residentKiB();
  for (int port : {api, compat}) {
    SCOPED_TRACE(port == api ? "token api" : "compatibility endpoint");
    const std::string path = port == api ? "/v1/interactivity/door" : "/trigger/door";
    UploadReply reply = upload(port, "POST " + path + " HTTP/1.1\r\nHost: " + hostOf(port) + "\r\n", kUpload);
    EXPECT_EQ(reply.reply.status, 413);
    EXPECT_LT(reply.bodyBytesSent, kUpload) << "the server read the whole body before answering";
  }
  EXPECT_LT(lvtest::residentKiB() - before, 32 * 1024) << "the refused bodies were held in memory";
  EXPECT_EQ(engine().queueLength(), 0u);
  // The servers go on serving.
  EXPECT_EQ(roundTrip(compat, get(compat, "/trigger/door", "Host: " + hostOf(compat) + "\r\n")).status, 200);
}

TEST_F(LocalApiSafety, SlowClientsHoldingEveryPlaceDoNotKeepAPromptCallerOut) {
  // Slow clients take every place of the token API, each with the start of a request head.
  const std::string start = "POST /v1/interactivity/door HTTP/1.1\r\nHo";
  std::vector<int> slow;
  for (int i = 0; i < lv::LoopbackServer::kMaxConnections; ++i) {
    slow.push_back(connectTo(api));
    ASSERT_GE(slow.back(), 0);
    (void)!write(slow.back(), start.data(), start.size());
    lvtest::pumpLoop(20);  // the kernel's queue of unaccepted connections is short
  }
  // A local program with its token still fires; the oldest slow client gave up its place.
  RawReply fired = roundTrip(api, "POST /v1/interactivity/door HTTP/1.1\r\nHost: " + hostOf(api) + "\r\n" + bearer() +
                                      "Connection: close\r\n\r\n");
  EXPECT_EQ(fired.status, 200);
  EXPECT_EQ(lv::parseJson(fired.body), (json{{"success", true}}));
  EXPECT_EQ(engine().queueLength(), 1u);
  EXPECT_TRUE(closedByServer(slow[0]));
  // The others have until the request deadline to finish their heads; then they are closed.
  time.advance(lv::LoopbackServer::kRequestLimit - std::chrono::milliseconds(1));
  lvtest::pumpLoop(50);
  char byte = 0;
  EXPECT_LT(recv(slow[1], &byte, 1, MSG_DONTWAIT), 0) << "closed before its deadline";
  time.advance(std::chrono::milliseconds(1));
  for (size_t i = 1; i < slow.size(); ++i) EXPECT_TRUE(closedByServer(slow[i])) << "slow client " << i << " kept";
  for (int fd : slow) close(fd);
}

// Every firing by name is a local-API firing: over a kiosk campaign an item marked to play on
// top passes from either port and from a page, any other item from none of them.
// Whether the server has let the connection go (end of stream or reset), waiting up to the
// event bound.
bool letGo(int fd) {
  char byte = 0;
  return lvtest::runLoopUntil([&] {
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  });
}

// Slow clients that have sent whole heads and trickle their bodies take every place: a prompt
// caller still gets in, each time, and the slow ones are let go once their whole request has
// taken the request limit, body included.
TEST_F(LocalApiSafety, SlowBodiesHoldingEveryPlaceDoNotKeepPromptCallersOut) {
  struct Case {
    const char* what;
    int port;
    std::string slowStart;  // a whole head and the first bytes of a body of 10,000
    std::string prompt;
    int promptStatus;
  };
  const std::string compatHost = "Host: " + hostOf(compat) + "\r\n";
  const std::string apiHost = "Host: " + hostOf(api) + "\r\n";
  const Case cases[] = {
      {"port 5544, an admitted body on its way", compat,
       "POST /trigger/none HTTP/1.1\r\n" + compatHost + "Content-Length: 10000\r\n\r\nab",
       get(compat, "/trigger/door", compatHost), 200},
      {"port 1999, heads without a token still sending", api,
       "POST /v1/interactivity/door HTTP/1.1\r\n" + apiHost + "Content-Length: 10000\r\n\r\nab",
       "POST /v1/interactivity/door HTTP/1.1\r\n" + apiHost + bearer() + "Connection: close\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> slow;
    for (int i = 0; i < lv::LoopbackServer::kMaxConnections; ++i) {
      slow.push_back(connectTo(c.port));
      ASSERT_GE(slow.back(), 0);
      (void)!write(slow.back(), c.slowStart.data(), c.slowStart.size());
      lvtest::pumpLoop(20);  // the kernel's queue of unaccepted connections is short
    }
    const size_t queuedBefore = engine().queueLength();
    for (int call = 0; call < 3; ++call) {
      RawReply reply = roundTrip(c.port, c.prompt);
      EXPECT_EQ(reply.status, c.promptStatus) << "prompt call " << call;
      // The slow clients go on sending.
      for (int fd : slow) (void)!send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      lvtest::pumpLoop(20);
    }
    EXPECT_EQ(engine().queueLength(), queuedBefore + 3);
    EXPECT_TRUE(letGo(slow[0])) << "the longest-waiting slow client kept its place";
    // The rest have until the request deadline to finish, body included; then they are let go.
    time.advance(lv::LoopbackServer::kRequestLimit);
    for (size_t i = 3; i < slow.size(); ++i) EXPECT_TRUE(letGo(slow[i])) << "slow client " << i << " kept";
    for (int fd : slow) close(fd);
    lvtest::pumpLoop(50);
  }
}

TEST_F(LocalApiSafety, FiringsByNamePassOverAKioskCampaignForItemsOnTopOnly) {
  kiosk = true;
  const std::string compatHost = "Host: " + hostOf(compat) + "\r\n";
  auto tokenCall = [&](const std::string& name) {
    return roundTrip(api, "POST /v1/interactivity/" + name + " HTTP/1.1\r\nHost: " + hostOf(api) + "\r\n" + bearer() +
                              "Connection: close\r\n\r\n");
  };
  EXPECT_EQ(roundTrip(compat, get(compat, "/trigger/door", compatHost)).status, 404);
  EXPECT_EQ(tokenCall("door").status, 404);
  EXPECT_EQ(engine().triggerLocalApi("door"), 0);
  EXPECT_EQ(engine().queueLength(), 0u);
  EXPECT_TRUE(logged("Trigger door not played: a kiosk campaign is showing on this screen"));

  RawReply compatReply = roundTrip(compat, get(compat, "/trigger/top", compatHost));
  EXPECT_EQ(compatReply.status, 200);
  EXPECT_EQ(lv::parseJson(compatReply.body), (json{{"success", true}, {"fired", 1}}));
  EXPECT_EQ(engine().triggerLocalApi("top"), 1);  // as the page SDK fires
  EXPECT_EQ(tokenCall("top").status, 200);
  EXPECT_EQ(engine().queueLength(), 3u);
  EXPECT_TRUE(logged("Interactivity top: local_api (enqueue)"));
}

TEST_F(LocalApiSafety, LongTriggerNamesFireNothing) {
  const std::string longest(lv::LinuxInteractivity::kMaxTriggerName, 'd');
  const std::string host = "Host: " + hostOf(compat) + "\r\n";
  // The pattern "d" is contained in both names; only the length tells them apart.
  ASSERT_TRUE(replace(json::array({item("d", "enqueue", {{"local_api", json::array({"d"})}})})));
  EXPECT_EQ(roundTrip(compat, get(compat, "/trigger/" + longest, host)).status, 200);
  EXPECT_EQ(roundTrip(compat, get(compat, "/trigger/" + longest + "d", host)).status, 404);
  EXPECT_EQ(engine().triggerLocalApi(longest + "d"), 0);
  EXPECT_EQ(engine().queueLength(), 1u);
}

class LocalApiToken : public EngineTest {};

TEST_F(LocalApiToken, AnEmptyTokenFileIsReplaced) {
  const std::string file = lv::joinPath(lv::Paths::get().stateDir, "control/api-token");
  ASSERT_TRUE(lv::makeDirs(lv::parentDir(file)));
  ASSERT_TRUE(lv::writeFileAtomic(file, " \n", false));
  engine().apiPort = 0;
  engine().compatPort = 0;
  lvtest::waitFor(engine().start());
  EXPECT_EQ(engine().apiToken().size(), 44u);
  EXPECT_EQ(lv::readFileText(file).value_or(""), engine().apiToken());
  EXPECT_GT(engine().listeningApiPort(), 0);
}

}  // namespace
}  // namespace interact
