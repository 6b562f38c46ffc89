// The setup page's answers: its checks and limits through the service's request handling, and
// the real server over HTTP on the access point's address.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"
#include "hotspot/hotspot_fixture.hpp"
#include "platform/http_client.hpp"
#include "support/raw_http.hpp"

namespace {

using lv::LinuxSetupHotspot;
using nlohmann::json;
using namespace std::chrono_literals;

class SetupPageTest : public lvtest::HotspotTest {
 protected:
  void SetUp() override {
    HotspotTest::SetUp();
    openAccessPoint();
    origin = "http://127.0.0.1:" + std::to_string(port);
  }

  LinuxSetupHotspot::Request get(const std::string& path, const std::string& client = "10.42.0.20") const {
    LinuxSetupHotspot::Request r;
    r.method = "GET";
    r.path = path;
    r.client = client;
    r.headers["host"] = "127.0.0.1:" + std::to_string(port);
    return r;
  }
  LinuxSetupHotspot::Request post(const std::string& body, const std::string& client = "10.42.0.20") const {
    LinuxSetupHotspot::Request r = get("/connect", client);
    r.method = "POST";
    r.headers["origin"] = origin;
    r.headers["content-type"] = "application/json";
    r.body = body;
    r.declaredLength = static_cast<long long>(body.size());
    return r;
  }
  static std::string join(const std::string& ssid, const std::string& password) {
    return json{{"ssid", ssid}, {"password", password}}.dump();
  }
  static json bodyOf(const LinuxSetupHotspot::Response& r) { return r.body.empty() ? json() : json::parse(r.body); }

  std::string origin;
};

TEST_F(SetupPageTest, RequestsMustNameTheAccessPointsAddress) {
  struct Case {
    std::optional<std::string> host;
    int status;
  };
  for (const auto& c : std::vector<Case>{{"setup.local", 421},
                                          {std::nullopt, 421},
                                          {"127.0.0.1.example.com", 421},
                                          {"127.0.0.1", 200},
                                          {"127.0.0.1:9", 200}}) {
    SCOPED_TRACE(c.host.value_or("(none)"));
    auto r = get("/status");
    r.headers.erase("host");
    if (c.host) r.headers["host"] = *c.host;
    auto answer = hotspot().handle(r);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 421) {
      EXPECT_EQ(answer.body, "{}");
    }
  }
  EXPECT_EQ(hotspot().handle(get("/")).status, 200);
  EXPECT_EQ(hotspot().handle(get("/status")).body, R"({"detail":"","phase":"waiting"})");
  EXPECT_EQ(hotspot().handle(get("/favicon.ico")).status, 404);
  auto r = get("/");
  r.method = "POST";
  EXPECT_EQ(hotspot().handle(r).status, 404);
}

TEST_F(SetupPageTest, SixtyRequestsAMinuteFromOneAddress) {
  for (int i = 0; i < 60; ++i) ASSERT_EQ(hotspot().handle(get("/status")).status, 200) << i;
  auto refused = hotspot().handle(get("/status"));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(bodyOf(refused), (json{{"phase", "waiting"}, {"detail", "Too many requests, wait a minute"}}));
  EXPECT_EQ(hotspot().handle(get("/status", "10.42.0.21")).status, 200);
  time->advance(60s);
  EXPECT_EQ(hotspot().handle(get("/status")).status, 200);
}

TEST_F(SetupPageTest, AFloodOfAddressesDoesNotFreeTheBusiestClient) {
  for (int i = 0; i < 60; ++i) hotspot().handle(get("/status", "10.42.0.66"));
  // Hundreds of made-up addresses, each with one request.
  for (int i = 0; i < 500; ++i) hotspot().handle(get("/status", "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
  EXPECT_EQ(hotspot().handle(get("/status", "10.42.0.66")).status, 429);
}

TEST_F(SetupPageTest, ConnectionRequestsComeFromThePageItself) {
  struct Case {
    const char* name;
    std::function<void(LinuxSetupHotspot::Request&)> change;
    int status;
  };
  const std::vector<Case> cases = {
      {"another site", [](auto& r) { r.headers["origin"] = "http://evil.example"; }, 403},
      {"another port", [this](auto& r) { r.headers["origin"] = origin + "1"; }, 403},
      {"a cross-site fetch", [](auto& r) { r.headers["sec-fetch-site"] = "cross-site"; }, 403},
      {"a form post", [](auto& r) { r.headers["content-type"] = "application/x-www-form-urlencoded"; }, 403},
      {"text", [](auto& r) { r.headers["content-type"] = "text/plain"; }, 403},
      {"no content type", [](auto& r) { r.headers.erase("content-type"); }, 403},
      {"2049 bytes declared", [](auto& r) { r.declaredLength = 2049; }, 413},
      {"more than 2048 bytes read", [](auto& r) { r.body.reset(); }, 413},
      {"bad JSON", [](auto& r) { r.body = "{\"ssid\":"; }, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post(join("Venue", "password1"));
    c.change(r);
    EXPECT_EQ(hotspot().handle(r).status, c.status);
    EXPECT_EQ(hotspot().phase, "waiting");
  }
  EXPECT_TRUE(lv::LinuxNetwork::instance().job == std::nullopt);

  // No Origin header, JSON with parameters, 2048 bytes: accepted.
  auto r = post(join("Venue", "password1"));
  r.headers.erase("origin");
  r.headers["content-type"] = "Application/JSON; charset=utf-8";
  std::string padded = R"({"ssid":"Venue","password":"password1","pad":""})";
  padded.insert(padded.size() - 2, std::string(2048 - padded.size(), 'x'));
  ASSERT_EQ(padded.size(), 2048u);
  r.body = padded;
  r.declaredLength = 2048;
  auto answer = hotspot().handle(r);
  EXPECT_EQ(answer.status, 202);
  EXPECT_EQ(bodyOf(answer), (json{{"phase", "connecting"}, {"detail", "Connecting to \"Venue\"\u2026"}}));
}

TEST_F(SetupPageTest, NamesAndPasswordsAreChecked) {
  const std::string badName = "Enter a Wi-Fi name (up to 32 bytes)";
  const std::string badPassword = "The password must be 8-63 characters (or empty for an open network)";
  struct Case {
    std::string body;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {join(std::string(33, 's'), "password1"), badName},
      {join("Caf\u00e9" + std::string(28, 's'), "password1"), badName},  // 33 bytes
      {join("Tab\there", "password1"), badName},
      {join("", "password1"), badName},
      {json{{"password", "password1"}}.dump(), badName},
      {json{{"ssid", 5}}.dump(), badName},
      {"[1,2]", badName},
      {join("Venue", "seven77"), badPassword},
      {join("Venue", std::string(65, 'p')), badPassword},
      {join("Venue", "pass\u00e9word"), badPassword},
      {join("Venue", std::string(63, 'g') + "g"), badPassword},  // 64, not hexadecimal
      {json{{"ssid", "Venue"}, {"password", 12345678}}.dump(), badPassword},
  };
  int client = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A client of its own for each case: one client's attempts are bounded.
    auto answer = hotspot().handle(post(c.body, "10.42.0." + std::to_string(client++)));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(bodyOf(answer), (json{{"phase", "waiting"}, {"detail", c.detail}}));
  }
  for (const std::string& good : {std::string(), std::string(64, 'a'), std::string("12345678"), std::string(63, '~')})
    EXPECT_TRUE(LinuxSetupHotspot::validPassword(good)) << good;
  EXPECT_TRUE(LinuxSetupHotspot::validSsid(std::string(32, 's')));
  EXPECT_TRUE(LinuxSetupHotspot::validSsid("Caf\u00e9 <b>"));
  EXPECT_FALSE(LinuxSetupHotspot::validSsid("del\x7f"));
}

TEST_F(SetupPageTest, AttemptsAreBoundedPerClientAndWindowAndASecondPostWaitsForTheFirst) {
  const std::string player = "10.42.0.20";
  const auto firstAttempt = lv::Clock::instance().now();
  for (int i = 0; i < 9; ++i) ASSERT_EQ(hotspot().handle(post(join("x", "1"), player)).status, 400);
  auto accepted = hotspot().handle(post(join("Venue", "password1"), player));
  ASSERT_EQ(accepted.status, 202);  // the tenth
  EXPECT_EQ(hotspot().phase, "connecting");
  auto busy = hotspot().handle(post(join("Venue", "password1"), "10.42.0.21"));
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(bodyOf(busy)["phase"], "connecting");

  // The join fails: the access point stays up for another try, but this client's attempts are
  // used up for a while.
  helperAnswers("wifi_add", json{{"stdout", "{\"phase\":\"failed\",\"detail\":\"Secrets were required\"}\n"}});
  ASSERT_TRUE(lvtest::settleFollowing(*time, [&] { return hotspot().phase == "failed"; }, 20000));
  EXPECT_TRUE(hotspot().hotspot);
  EXPECT_EQ(hotspot().detail, "Secrets were required");
  auto refused = hotspot().handle(post(join("Venue", "password2"), player));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(bodyOf(refused), (json{{"phase", "failed"}, {"detail", "Too many attempts, wait a few minutes and try again."}}));
  // Another phone is not held back by it, and the first one may try again once the window has passed.
  EXPECT_EQ(hotspot().handle(post(join("Venue", "x"), "10.42.0.22")).status, 400);
  time->advance(std::chrono::duration_cast<lv::Millis>(firstAttempt + LinuxSetupHotspot::kAttemptWindow - 1ms -
                                                       lv::Clock::instance().now()));
  EXPECT_EQ(hotspot().handle(post(join("Venue", "x"), player)).status, 429);
  time->advance(1ms);
  EXPECT_EQ(hotspot().handle(post(join("Venue", "x"), player)).status, 400);
  EXPECT_EQ(hotspot().attempts, 12);

  // A new access point counts from 0.
  lvtest::waitFor(lv::launch(hotspot().stop("test")));
  time->advance(180s);
  tick();
  ASSERT_TRUE(hotspot().hotspot);
  EXPECT_EQ(hotspot().attempts, 0);
  EXPECT_EQ(hotspot().phase, "waiting");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(hotspot().handle(post(join("x", "1"), player)).status, 400) << i;
}

TEST_F(SetupPageTest, ASuccessfulJoinClosesTheAccessPointWithoutStoppingIt) {
  auto answer = hotspot().handle(post(json{{"ssid", "Venue"}, {"password", "correct horse"}, {"hidden", true}}.dump()));
  ASSERT_EQ(answer.status, 202);
  ASSERT_TRUE(lvtest::settleFollowing(*time, [&] { return !hotspot().hotspot; }, 20000));
  EXPECT_EQ(hotspot().phase, "connected");
  EXPECT_EQ(hotspot().detail, "Done");
  auto joins = helperRequests("wifi_add");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0]["ssid"], "Venue");
  EXPECT_EQ(joins[0]["password"], "correct horse");
  EXPECT_EQ(joins[0]["hidden"], true);
  EXPECT_EQ(joins[0]["connect"], true);
  EXPECT_TRUE(lv::startsWith(joins[0].value("job", ""), "setup-"));
  EXPECT_TRUE(helperRequests("hotspot_stop").empty());
  EXPECT_TRUE(hasLog("Network change requested from the setup hotspot: wifi_add \"Venue\"", "info"));
  for (const auto& [message, level] : logs) EXPECT_FALSE(lv::contains(message, "correct horse")) << message;
  EXPECT_EQ(hotspot().handle(get("/status")).status, 503);
}

TEST_F(SetupPageTest, TheServerAnswersOnTheAccessPointsAddress) {
  auto send = [&](const std::string& method, const std::string& path, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers) {
    lv::HttpRequest request;
    request.method = method;
    request.url = origin + path;
    request.body = body;
    if (!body.empty()) request.contentType = "application/json";
    request.headers = std::move(headers);
    request.timeouts.totalMs = 10'000;
    return lvtest::runTask(lv::HttpClient::instance().send(std::move(request)));
  };
  lv::HttpResponse page = send("GET", "/", "", {});
  ASSERT_EQ(page.status, 200) << page.error;
  EXPECT_EQ(page.header("content-type").value_or(""), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("cache-control").value_or(""), "no-store");
  EXPECT_EQ(page.header("x-content-type-options").value_or(""), "nosniff");
  EXPECT_EQ(page.header("x-frame-options").value_or(""), "DENY");
  EXPECT_EQ(page.header("referrer-policy").value_or(""), "no-referrer");
  const std::string policy = page.header("content-security-policy").value_or("");
  EXPECT_TRUE(lv::startsWith(policy, "default-src 'none'; style-src 'nonce-")) << policy;
  EXPECT_FALSE(lv::contains(policy, "unsafe-inline")) << policy;
  EXPECT_TRUE(lv::contains(policy, "frame-ancestors 'none'"));
  // The nonce of the policy is the one of the page's script, and new for every answer.
  const std::string nonce = policy.substr(policy.find("'nonce-") + 7, policy.find('\'', policy.find("'nonce-") + 7) - policy.find("'nonce-") - 7);
  EXPECT_TRUE(lv::contains(page.body, "<script nonce=\"" + nonce + "\">"));
  EXPECT_NE(send("GET", "/", "", {}).header("content-security-policy"), policy);
  EXPECT_TRUE(lv::contains(page.body, "<title>Lumenvia Wi-Fi setup</title>"));
  EXPECT_FALSE(lv::contains(page.body, hotspot().hotspot->password));

  lv::HttpResponse status = send("GET", "/status", "", {});
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"detail":"","phase":"waiting"})");
  EXPECT_EQ(status.header("content-type").value_or(""), "application/json; charset=utf-8");
  EXPECT_EQ(status.header("connection").value_or(""), "close");

  // A body announced too large is refused before it is read.
  lv::HttpResponse large = send("POST", "/connect", std::string(4096, ' '), {{"Origin", origin}});
  EXPECT_EQ(large.status, 413);
  lv::HttpResponse foreign = send("POST", "/connect", join("Venue", "password1"), {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  lv::HttpResponse accepted = send("POST", "/connect", join("Venue", "password1"), {{"Origin", origin}});
  EXPECT_EQ(accepted.status, 202);
  EXPECT_EQ(json::parse(accepted.body)["phase"], "connecting");
}

TEST_F(SetupPageTest, AHostileClientHoldingConnectionsDoesNotKeepAPhoneFromJoining) {
  const std::string hostile = "127.0.0.2";
  const std::string phone = "127.0.0.3";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // The hostile client opens more connections than the server keeps, each with half a head.
  std::vector<int> held;
  for (int i = 0; i < LinuxSetupHotspot::kMaxConnections + 8; ++i) {
    int fd = lvtest::connectFrom(hostile, port);
    ASSERT_GE(fd, 0);
    (void)!write(fd, "GET / HTTP/1.1\r\n", 16);
    held.push_back(fd);
    lvtest::pumpLoop(5);
  }
  // It also posts joins the page would never send, until it is held back.
  const std::string malformed = "POST /connect HTTP/1.1\r\n" + host +
                                "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  for (size_t i = 0; i < LinuxSetupHotspot::kMaxAttempts; ++i)
    EXPECT_EQ(lvtest::roundTripFrom(hostile, port, malformed).status, 400) << i;
  EXPECT_EQ(lvtest::roundTripFrom(hostile, port, malformed).status, 429);
  lvtest::pumpLoop(200);
  auto open = [&] {
    int n = 0;
    char byte = 0;
    for (int fd : held) n += recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN ? 1 : 0;
    return n;
  };
  EXPECT_LE(open(), LinuxSetupHotspot::kConnectionsPerClient) << "the server kept every connection of one client";

  // The phone at the screen loads the page; the hostile client's connections run out of time.
  EXPECT_EQ(lvtest::roundTripFrom(phone, port, "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 200);
  time->advance(LinuxSetupHotspot::kRequestLimit);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return open() == 0; })) << open() << " connections outlived the deadline";
  for (int fd : held) close(fd);

  // And it joins.
  const std::string body = join("Venue", "password1");
  lvtest::RawReply answer = lvtest::roundTripFrom(
      phone, port,
      "POST /connect HTTP/1.1\r\n" + host + "Origin: " + origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ASSERT_EQ(answer.status, 202) << answer.body;
  ASSERT_TRUE(lvtest::settleFollowing(*time, [&] { return !hotspot().hotspot; }, 20000));
  EXPECT_EQ(hotspot().phase, "connected");
  ASSERT_EQ(helperRequests("wifi_add").size(), 1u);
  EXPECT_EQ(helperRequests("wifi_add")[0]["ssid"], "Venue");
}

// Four addresses send whole connection-request heads and trickle the bodies, as many
// connections as the server keeps: the phone at the screen is still answered, every time, and
// the slow requests are let go once they have taken the request limit, body included (the
// access point stays up meanwhile, so nothing else closes them).
TEST_F(SetupPageTest, SlowBodiesFromSeveralAddressesDoNotKeepAPhoneOut) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string slowStart = "POST /connect HTTP/1.1\r\n" + host + "Origin: " + origin +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2000\r\n\r\n{\"ssid\":";
  std::vector<int> held;
  for (int address = 11; address <= 14; ++address)
    for (int i = 0; i < LinuxSetupHotspot::kConnectionsPerClient; ++i) {
      int fd = lvtest::connectFrom("127.0.0." + std::to_string(address), port);
      ASSERT_GE(fd, 0);
      (void)!write(fd, slowStart.data(), slowStart.size());
      held.push_back(fd);
      lvtest::pumpLoop(5);
    }
  ASSERT_EQ(static_cast<int>(held.size()), LinuxSetupHotspot::kMaxConnections);
  lvtest::pumpLoop(100);

  const std::string phone = "127.0.0.3";
  for (int call = 0; call < 6; ++call) {
    EXPECT_EQ(lvtest::roundTripFrom(phone, port, "GET /status HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status,
              200)
        << "call " << call;
    for (int fd : held) (void)!send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    lvtest::pumpLoop(20);
  }
  EXPECT_EQ(lvtest::roundTripFrom(phone, port, "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 200);

  // Whatever is still held is let go at the request deadline.
  time->advance(LinuxSetupHotspot::kRequestLimit);
  auto letGo = [](int fd) {
    char byte = 0;
    return lvtest::runLoopUntil([&] {
      ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
      return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
  };
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(letGo(held[i])) << "slow connection " << i << " kept";
  for (int fd : held) close(fd);
}

TEST_F(SetupPageTest, ThePageShowsNetworkNamesAsTextOnly) {
  lv::SetupHotspotInfo info;
  info.ssid = "Lumenvia-<b>AB12</b>";
  info.networks = {{"<script>alert(1)</script>", "wpa"},
                   {"Caf\u00e9 \"Free\" & co", "open"},
                   {"Office", "enterprise"},
                   {"", "wpa"}};
  const std::string page = LinuxSetupHotspot::page(info, "N0NCE");
  EXPECT_FALSE(lv::contains(page, "<script>alert"));
  EXPECT_TRUE(lv::contains(page, "<option value=\"&lt;script&gt;alert(1)&lt;/script&gt;\">&lt;script&gt;alert(1)&lt;/script&gt;</option>"));
  EXPECT_TRUE(lv::contains(page, "<option value=\"Caf\u00e9 &quot;Free&quot; &amp; co\">Caf\u00e9 &quot;Free&quot; &amp; co (open)</option>"));
  EXPECT_FALSE(lv::contains(page, "Office"));
  EXPECT_TRUE(lv::contains(page, "<option value=\"\">Other network\u2026</option>"));
  EXPECT_TRUE(lv::contains(page, "data-ap=\"Lumenvia-&lt;b&gt;AB12&lt;/b&gt;\""));
  EXPECT_TRUE(lv::contains(page, "<style nonce=\"N0NCE\">"));
  EXPECT_TRUE(lv::contains(page, "<script nonce=\"N0NCE\">"));
}

TEST(SetupHotspotInfo, ReadsTheHelpersMapAndBuildsTheJoinText) {
  auto info = lv::SetupHotspotInfo::fromJson(json{{"ssid", "Shop;1"}, {"password", "a\\b:c,d\"e"}, {"port", "9000"}});
  EXPECT_EQ(info.address, "10.42.0.1");
  EXPECT_EQ(info.port, 8080);
  EXPECT_EQ(info.expires, 0);
  EXPECT_TRUE(info.networks.empty());
  EXPECT_EQ(info.url(), "http://10.42.0.1:8080/");
  EXPECT_EQ(info.joinCode(), "WIFI:T:WPA;S:Shop\\;1;P:a\\\\b\\:c\\,d\\\"e;;");
  auto full = lv::SetupHotspotInfo::fromJson(json::parse(
      R"({"ssid":"S","password":"p","address":"192.168.4.1","port":80,"expires":1800000900,
          "networks":[{"ssid":"A","security":"open"},"junk",{"ssid":"B"}]})"));
  EXPECT_EQ(full.url(), "http://192.168.4.1:80/");
  EXPECT_EQ(full.expires, 1800000900);
  ASSERT_EQ(full.networks.size(), 2u);
  EXPECT_EQ(full.networks[0].security, "open");
  EXPECT_EQ(full.networks[1].ssid, "B");
}

}  // namespace
