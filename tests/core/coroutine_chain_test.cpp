// One coroutine that awaits a virtual timer, a real child process and a real HTTPS call.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "platform/http_client.hpp"
#include "platform/process_runner.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

using namespace lv;
using namespace lvtest;

namespace {

Task<std::string> waitRunFetch(std::string baseUrl) {
  co_await sleepFor(Millis(30000));
  std::vector<std::string> argv = {"printf", "  from-child \n"};
  ProcessResult child = co_await runProcess(argv, Millis(10000));
  if (!child.ok()) throw std::runtime_error("child failed: " + child.error);
  HttpRequest request;
  request.url = baseUrl + "?word=" + child.stdoutText;
  request.timeouts.firstByteMs = 10000;
  HttpResponse response = co_await HttpClient::instance().send(request);
  if (!response.ok()) throw std::runtime_error("fetch failed: " + response.error);
  co_return response.body;
}

TEST(CoroutineChainTest, TimerThenChildThenHttpInOrder) {
  TrustCa trust(testPki().caFile);
  TlsTestServer server;
  server.on("/word", [](SoupServerMessage* msg, const std::string&) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
    TlsTestServer::reply(msg, 200, std::string("server saw ") + (query ? query : ""), "text/plain");
  });
  VirtualTime vt;
  auto result = launch(waitRunFetch(server.url("/word")));
  pumpLoop(30);
  vt.advance(Millis(29999));
  pumpLoop(30);
  EXPECT_FALSE(result.isDone());
  EXPECT_EQ(server.hits("/word"), 0);
  vt.advance(Millis(1));
  ASSERT_TRUE(runLoopUntil([&] { return result.isDone(); }));
  ASSERT_FALSE(result.failed()) << describeError(result.error());
  EXPECT_EQ(*result.state()->value, "server saw word=from-child");
}

}  // namespace
