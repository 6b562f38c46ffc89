// When the access point opens and closes: the management tick in virtual time against a
// routing table of the test's own and the fake network helper.
#include <gtest/gtest.h>

#include <set>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "hotspot/hotspot_fixture.hpp"
#include "platform/http_client.hpp"

namespace {

using lv::LinuxSetupHotspot;
using lv::Millis;
using nlohmann::json;
using namespace std::chrono_literals;

class HotspotTickTest : public lvtest::HotspotTest {};

TEST_F(HotspotTickTest, OpensAtTheFirstTickAfterThreeMinutesOffline) {
  tick();
  advance(170s);
  tick();
  EXPECT_FALSE(hotspot().hotspot);
  EXPECT_TRUE(helperRequests("hotspot_start").empty());

  advance(10s);
  tick();
  ASSERT_TRUE(hotspot().hotspot);
  auto starts = helperRequests("hotspot_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["suffix"], "AB12");
  EXPECT_TRUE(lv::startsWith(starts[0].value("job", ""), "hotspot-"));
  // The password is chosen anew by the player and sent on the helper's standard input only.
  const std::string password = starts[0].value("password", "");
  EXPECT_EQ(password.size(), LinuxSetupHotspot::kPasswordLength);
  EXPECT_EQ(hotspot().hotspot->password, password);
  for (const auto& call : fakes->calls("pkexec"))
    for (const auto& argument : call) EXPECT_FALSE(lv::contains(argument, password));
  for (const auto& [message, level] : logs) EXPECT_FALSE(lv::contains(message, password)) << message;

  EXPECT_EQ(hotspot().hotspot->ssid, "Lumenvia-AB12");
  EXPECT_EQ(hotspot().hotspot->url(), "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(hotspot().listeningPort(), port);
  EXPECT_EQ(hotspot().phase, "waiting");
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(hasLog("Setup hotspot Lumenvia-AB12 started (no network)", "info"));

  // While the access point is up, ticks do nothing.
  advance(30s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 1u);
}

TEST_F(HotspotTickTest, EveryOpeningHasANewPassword) {
  openAccessPoint();
  const std::string first = hotspot().hotspot->password;
  lvtest::waitFor(lv::launch(hotspot().stop("test")));
  time->advance(180s);
  tick();
  ASSERT_TRUE(hotspot().hotspot);
  EXPECT_NE(hotspot().hotspot->password, first);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string p = LinuxSetupHotspot::newPassword();
    EXPECT_EQ(p.find_first_of("0O1lIo"), std::string::npos) << p;
    EXPECT_EQ(p.size(), 12u);
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(HotspotTickTest, WhoMayGetAnAccessPoint) {
  struct Case {
    const char* name;
    bool paired;
    bool savedNetwork;
    std::string devices;
    bool helperInstalled;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"unpaired with a saved network", false, true, "wlan0:wifi:disconnected\n", true, true},
      {"paired with a saved network", true, true, "wlan0:wifi:disconnected\n", true, false},
      {"paired without a saved network", true, false, "wlan0:wifi:disconnected\n", true, true},
      {"no Wi-Fi hardware", false, false, "eth0:ethernet:unavailable\n", true, false},
      {"Wi-Fi management not supported", false, false, "wlan0:wifi:disconnected\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restartHotspot();
    setSavedNetwork(c.savedNetwork);
    setDevices(c.devices);
    const std::string helper = lv::LinuxNetwork::instance().helperPath;
    if (c.helperInstalled)
      ASSERT_TRUE(lv::writeFileAtomic(helper, "#!/bin/sh\n"));
    else
      lv::removeFile(helper);
    logs.clear();
    // Offline by the route table: the first tick starts no program, so nothing runs while
    // virtual time moves on.
    tick(false, c.paired);
    time->advance(180s);
    tick(false, c.paired);
    EXPECT_EQ(hotspot().hotspot.has_value(), c.opens) << logText();
  }
}

TEST_F(HotspotTickTest, OnlineMeansARouteAndTheBrokerWithinReach) {
  setDefaultRoute(true);
  reachable = true;
  tick();  // default route, broker reached by the probe
  time->advance(200s);
  tick();
  EXPECT_FALSE(hotspot().hotspot);
  EXPECT_EQ(probes, 2);
  // With MQTT connected the probe is not needed.
  time->advance(60s);
  tick(true);
  EXPECT_EQ(probes, 2);

  // A dead upstream behind the cable: offline, the probe renewed at most once a minute.
  reachable = false;
  time->advance(60s);
  tick();
  EXPECT_EQ(probes, 3);
  time->advance(30s);
  tick();
  EXPECT_EQ(probes, 3);
  time->advance(150s);
  tick();
  EXPECT_TRUE(hotspot().hotspot);
}

TEST_F(HotspotTickTest, SuffixComesFromTheCodeElseTheWifiAddress) {
  const json status = json::parse(R"({"interfaces":[{"type":"ethernet","mac":"11:22:33:44:55:66"},
                                                    {"type":"wifi","mac":"aa:bb:cc:dd:ee:ff"}]})");
  EXPECT_EQ(LinuxSetupHotspot::suffix("ab-12", status), "AB12");
  EXPECT_EQ(LinuxSetupHotspot::suffix("p-1234-xyz9", status), "XYZ9");
  EXPECT_EQ(LinuxSetupHotspot::suffix("x1", status), "EEFF");
  EXPECT_EQ(LinuxSetupHotspot::suffix("", json::object()), "0000");
  EXPECT_EQ(LinuxSetupHotspot::suffix("x1", json::parse(R"({"interfaces":[{"type":"wifi","mac":""}]})")), "0000");

  // The suffix the helper is asked for comes from the measured status.
  openAccessPoint("x1");
  EXPECT_EQ(helperRequests("hotspot_start").back()["suffix"], "EEFF");
}

TEST_F(HotspotTickTest, ARefusedStartWaitsAnotherThreeMinutes) {
  helperAnswers("hotspot_start", json{{"exit", 1}, {"stderr", "no access point mode\n"}});
  tick();
  time->advance(180s);
  tick();
  EXPECT_FALSE(hotspot().hotspot);
  EXPECT_TRUE(hasLog("Setup hotspot not started: no access point mode", "warning"));
  time->advance(170s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 1u);
  time->advance(10s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 2u);

  // An unexplained failure, and a reply that is not applied.
  helperAnswers("hotspot_start", json{{"exit", 3}});
  time->advance(180s);
  tick();
  EXPECT_TRUE(hasLog("Setup hotspot not started: The network helper did not answer", "warning"));
  helperAnswers("hotspot_start", json{{"stdout", "{\"phase\":\"failed\",\"detail\":\"busy radio\"}\n"}});
  time->advance(180s);
  tick();
  EXPECT_TRUE(hasLog("Setup hotspot not started: busy radio", "warning"));
  EXPECT_FALSE(hotspot().hotspot);
}

TEST_F(HotspotTickTest, AReplyThatIsNoJsonObjectIsRetriedAtTheNextTick) {
  helperAnswers("hotspot_start", json{{"stdout", "{not json\n"}});
  tick();
  time->advance(180s);
  tick();
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(lv::startsWith(logs.back().first, "Setup hotspot: ")) << logs.back().first;
  EXPECT_EQ(logs.back().second, "warning");
  time->advance(30s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 2u);
}

TEST_F(HotspotTickTest, ASetupPageThatCannotBeServedStopsTheAccessPointAgain) {
  struct Case {
    json address;
    const char* error;
  };
  for (const auto& c : {Case{"setup.local", "not an IP address: setup.local"}, Case{"192.0.2.77", ""}}) {
    SCOPED_TRACE(c.address.dump());
    restartHotspot();
    logs.clear();
    helperOpens(json{{"ssid", "Lumenvia-AB12"}, {"address", c.address}, {"port", port}});
    const size_t stops = helperRequests("hotspot_stop").size();
    tick();
    time->advance(180s);
    tick();
    EXPECT_FALSE(hotspot().hotspot);
    EXPECT_EQ(helperRequests("hotspot_stop").size(), stops + 1);
    ASSERT_FALSE(logs.empty());
    EXPECT_TRUE(lv::startsWith(logs.back().first, "Setup hotspot stopped: setup page unavailable (")) << logs.back().first;
    if (*c.error) {
      EXPECT_TRUE(lv::contains(logs.back().first, c.error)) << logs.back().first;
    }
    EXPECT_EQ(logs.back().second, "error");
  }
}

// The helper may take the suggested password or choose its own: the screen and its join code
// show the one it reports, and a join through the setup page goes on as usual.
TEST_F(HotspotTickTest, AHelperThatPicksItsOwnPasswordHasItShownAndTheSetupPageWorks) {
  helperOpens(json{{"ssid", "Lumenvia-AB12"}, {"password", "helper-chose-42"}, {"address", "127.0.0.1"}, {"port", port}});
  tick();
  time->advance(180s);
  tick();
  ASSERT_TRUE(hotspot().hotspot) << logText();
  EXPECT_EQ(hotspot().hotspot->password, "helper-chose-42");
  EXPECT_EQ(hotspot().hotspot->joinCode(), "WIFI:T:WPA;S:Lumenvia-AB12;P:helper-chose-42;;");
  auto starts = helperRequests("hotspot_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].value("password", ""), "helper-chose-42") << "the suggestion is the player's own";
  EXPECT_TRUE(helperRequests("hotspot_stop").empty());

  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  lv::HttpRequest request;
  request.method = "POST";
  request.url = origin + "/connect";
  request.body = json{{"ssid", "Venue"}, {"password", "password1"}}.dump();
  request.contentType = "application/json";
  request.headers = {{"Origin", origin}};
  request.timeouts.totalMs = 10'000;
  lv::HttpResponse accepted = lvtest::runTask(lv::HttpClient::instance().send(std::move(request)));
  ASSERT_EQ(accepted.status, 202) << accepted.error;
  ASSERT_TRUE(lvtest::settleFollowing(*time, [&] { return !hotspot().hotspot; }, 20000));
  EXPECT_EQ(hotspot().phase, "connected");
  ASSERT_EQ(helperRequests("wifi_add").size(), 1u);
  EXPECT_EQ(helperRequests("wifi_add")[0]["ssid"], "Venue");
}

// A helper that names an empty password runs an open network: the screen must not offer the
// player's suggestion, and the join code joins without one.
TEST_F(HotspotTickTest, AnOpenAccessPointIsShownAsOpen) {
  helperOpens(json{{"ssid", "Lumenvia-AB12"}, {"password", ""}, {"address", "127.0.0.1"}, {"port", port},
                   {"expires", lv::nowMillis() / 1000 + 900}});
  openAccessPoint();
  EXPECT_EQ(hotspot().hotspot->password, "");
  EXPECT_EQ(hotspot().hotspot->joinCode(), "WIFI:T:nopass;S:Lumenvia-AB12;;");
}

TEST_F(HotspotTickTest, ADefaultRouteAloneDoesNotCloseTheAccessPoint) {
  openAccessPoint();
  // A cable to a dead upstream: the route is there, the broker is not.
  setDefaultRoute(true);
  advance(300s);
  EXPECT_TRUE(hotspot().hotspot);
  EXPECT_TRUE(helperRequests("hotspot_stop").empty());
  // The broker answers again: the access point closes at the next check.
  reachable = true;
  advance(60s);
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_TRUE(settle([&] { return hasLog("Setup hotspot Lumenvia-AB12 stopped: a network connected", "info"); }));
  EXPECT_EQ(helperRequests("hotspot_stop").size(), 1u);
}

TEST_F(HotspotTickTest, ARouteTableThatCannotBeReadKeepsTheAccessPointUpUntilMqttIsBack) {
  openAccessPoint();
  // Out of descriptors, the table cannot be opened: the probe alone cannot tell that a network
  // is back, so the access point stays, even while the broker's host would answer.
  lv::removeFile(home->path("proc/net/route"));
  reachable = true;
  advance(300s);
  EXPECT_TRUE(hotspot().hotspot);
  EXPECT_TRUE(helperRequests("hotspot_stop").empty());
  // A live MQTT session is: the next check closes it.
  tick(true);
  advance(10s);
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_TRUE(settle([&] { return hasLog("Setup hotspot Lumenvia-AB12 stopped: a network connected", "info"); }));
}

// With MQTT connected the player is online, whatever the route table says or whether it can be
// read: no access point opens.
TEST_F(HotspotTickTest, AConnectedPlayerOpensNoAccessPointWhateverTheRouteTable) {
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "a table without a default route" : "a table that cannot be read");
    restartHotspot();
    if (readable)
      setDefaultRoute(false);
    else
      lv::removeFile(home->path("proc/net/route"));
    for (int i = 0; i < 12; ++i) {  // six minutes of ticks
      tick(true);
      advance(30s);
    }
    EXPECT_FALSE(hotspot().hotspot);
    EXPECT_TRUE(helperRequests("hotspot_start").empty());
    EXPECT_EQ(probes, 0);
  }
}

TEST_F(HotspotTickTest, AReturningNetworkWaitsForTheMinimumOpenTime) {
  openAccessPoint();
  setDefaultRoute(true);
  reachable = true;
  advance(110s);
  EXPECT_TRUE(hotspot().hotspot);
  advance(10s);
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_TRUE(settle([&] { return hasLog("Setup hotspot Lumenvia-AB12 stopped: a network connected", "info"); }));
}

TEST_F(HotspotTickTest, MqttBackClosesTheAccessPointWithoutAProbe) {
  openAccessPoint();
  setDefaultRoute(true);
  advance(30s);
  tick(true);  // the management loop reports MQTT connected
  const int before = probes;
  advance(100s);
  EXPECT_FALSE(hotspot().hotspot);
  EXPECT_EQ(probes, before);
}

TEST_F(HotspotTickTest, ExpiryClosesTheAccessPointAndRestartsTheOfflineCount) {
  helperOpens(json{{"ssid", "Lumenvia-AB12"}, {"address", "127.0.0.1"}, {"port", port},
                   {"expires", lv::nowMillis() / 1000 + 180 + 60}});
  openAccessPoint();
  advance(50s);
  EXPECT_TRUE(hotspot().hotspot);
  advance(10s);
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_TRUE(settle([&] { return hasLog("Setup hotspot Lumenvia-AB12 stopped: 15 minutes passed", "info"); }));
  EXPECT_EQ(helperRequests("hotspot_stop").size(), 1u);
  EXPECT_EQ(notifications, 2);

  // A new access point only after another 180 s offline.
  tick();
  advance(170s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 1u);
  advance(10s);
  tick();
  EXPECT_EQ(helperRequests("hotspot_start").size(), 2u);
}

TEST_F(HotspotTickTest, WithoutAnExpiryTheFirstCheckCloses) {
  helperOpens(json{{"ssid", "Lumenvia-AB12"}, {"address", "127.0.0.1"}, {"port", port}});
  openAccessPoint();
  EXPECT_FALSE(hotspot().hotspot->hasExpiry());
  advance(10s);
  EXPECT_FALSE(hotspot().hotspot);
  ASSERT_TRUE(settle([&] { return hasLog("Setup hotspot Lumenvia-AB12 stopped: 15 minutes passed", "info"); }));
}

TEST_F(HotspotTickTest, TheRouteFileDecidesWhetherThereIsADefaultRoute) {
  setDefaultRoute(false);
  EXPECT_FALSE(LinuxSetupHotspot::procDefaultRoute());
  setDefaultRoute(true);
  EXPECT_TRUE(LinuxSetupHotspot::procDefaultRoute());
  // A short line with zero fields is no route, and neither is a table that cannot be read.
  ASSERT_TRUE(lv::writeFileAtomic(home->path("proc/net/route"), "Iface\tDestination\nbad\t00000000\t0\t0\n"));
  EXPECT_FALSE(LinuxSetupHotspot::procDefaultRoute());
  lv::removeFile(home->path("proc/net/route"));
  EXPECT_FALSE(LinuxSetupHotspot::procDefaultRoute());
}

}  // namespace
