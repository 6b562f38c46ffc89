// Connecting, losing and recovering the session: last will on a cut socket and automatic
// reconnection, the 20-second limit against a broker that never answers, the stable client
// identifier, overlapping connects, attempts outliving the service, refused player codes and
// TLS verification.
#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "mqtt/mqtt_fixture.hpp"
#include "mqtt/tcp_proxy.hpp"
#include "platform/mqtt_connection.hpp"
#include "platform/preferences.hpp"
#include "services/mqtt_client_service.hpp"

using namespace std::chrono_literals;
using lv::MqttClientService;
using lvtest::Consumers;
using lvtest::MqttTest;
using lvtest::TcpProxy;
using lvtest::Watcher;
using lvtest::failureOf;
using lvtest::runLoopUntil;
using lvtest::waitFor;

namespace {
lv::json record(const lv::MqttReceived& m) { return lv::json::parse(m.payload); }
}  // namespace

TEST_F(MqttTest, CutSocketPublishesRetainedWillAndReconnectRestoresTheSession) {
  TcpProxy proxy(broker().wssPort);
  useBrokerUrl(urlForPort(proxy.port()));
  const std::string statusTopic = code_ + "/player_status";
  Watcher cms(broker());
  cms.connect();
  cms.subscribe(statusTopic);

  MqttClientService mqtt;
  Consumers got(mqtt);
  auto connected = mqtt.connect(code_);
  ASSERT_TRUE(waitFor(connected));
  ASSERT_EQ(failureOf(connected), "");
  lvtest::subscribeAndSettle(mqtt, code_);
  const std::string session = mqtt.sessionId();
  ASSERT_TRUE(cms.waitForCount(statusTopic, 1));
  EXPECT_EQ(record(cms.on(statusTopic)[0])["status"], "online");
  EXPECT_EQ(got.backOnline, 1);

  // The socket dies without a DISCONNECT; nobody gets through for now.
  proxy.setMode(TcpProxy::Mode::refuse);
  proxy.dropAll();
  ASSERT_TRUE(cms.waitForCount(statusTopic, 2));
  auto will = record(cms.on(statusTopic)[1]);
  EXPECT_EQ(will["status"], "offline");
  EXPECT_EQ(will["session"], session);
  EXPECT_TRUE(will["connected_at"].is_number_integer());
  EXPECT_EQ(cms.on(statusTopic)[1].qos, lv::MqttQos::atLeastOnce);
  ASSERT_TRUE(runLoopUntil([&] { return !mqtt.isConnected(); }));
  {
    Watcher late(broker());
    late.connect();
    late.subscribe(statusTopic);
    ASSERT_TRUE(late.waitForCount(statusTopic, 1));
    EXPECT_TRUE(late.on(statusTopic)[0].retained);
    EXPECT_EQ(record(late.on(statusTopic)[0])["status"], "offline");
  }

  // The client reconnects by itself, announces the same session and subscribes again.
  proxy.setMode(TcpProxy::Mode::forward);
  ASSERT_TRUE(cms.waitForCount(statusTopic, 3, 30000));
  auto online = record(cms.on(statusTopic)[2]);
  EXPECT_EQ(online["status"], "online");
  EXPECT_EQ(online["session"], session);
  EXPECT_TRUE(mqtt.isConnected());
  EXPECT_EQ(got.backOnline, 3);  // the connected and the reconnected callback both report

  const std::string afterwards = R"({"action":"publish_campaign","data":{}})";
  cms.publish(code_ + "/kiosk", afterwards);
  cms.publish(code_, afterwards);
  ASSERT_TRUE(runLoopUntil([&] { return got.sawCommand(afterwards); }));
  EXPECT_EQ(got.kiosk, std::vector<std::string>{afterwards});
  EXPECT_EQ(cms.on(statusTopic).size(), 3u);  // one online status per reconnection
}

TEST_F(MqttTest, BrokerThatNeverAnswersTimesOutAfterTwentySeconds) {
  TcpProxy silent(broker().wssPort, TcpProxy::Mode::silent);
  useBrokerUrl(urlForPort(silent.port()));
  lvtest::VirtualTime time;
  MqttClientService mqtt;
  auto attempt = mqtt.connect(code_);
  ASSERT_TRUE(runLoopUntil([&] { return silent.acceptedCount() > 0; }));
  lvtest::pumpLoop(100);
  time.advance(19900ms);
  EXPECT_FALSE(attempt.isDone());
  time.advance(100ms);
  ASSERT_TRUE(attempt.isDone());
  EXPECT_EQ(failureOf(attempt), "Connection timeout - broker did not respond");
  EXPECT_FALSE(mqtt.isConnected());
  // The attempt was abandoned for good: nothing retries in the background.
  int accepted = silent.acceptedCount();
  lvtest::pumpLoop(1500);
  time.advance(5s);
  lvtest::pumpLoop(200);
  EXPECT_EQ(silent.acceptedCount(), accepted);
}

TEST_F(MqttTest, AttemptsStillWaitingWhenTheServiceGoesEndWithIt) {
  TcpProxy silent(broker().wssPort, TcpProxy::Mode::silent);
  useBrokerUrl(urlForPort(silent.port()));
  lvtest::VirtualTime time;
  auto mqtt = std::make_unique<MqttClientService>();
  auto waiting = mqtt->connect(code_);
  auto queued = mqtt->connect(code_ + "b");  // another code: waits for the first attempt
  ASSERT_TRUE(runLoopUntil([&] { return silent.acceptedCount() > 0; }));
  EXPECT_TRUE(mqtt->connectUnderway());

  // The attempt's time limit runs out after the service is gone: nothing of it runs on.
  mqtt.reset();
  time.advance(MqttClientService::kConnectTimeout);
  ASSERT_TRUE(waitFor(waiting));
  ASSERT_TRUE(waitFor(queued));
  EXPECT_EQ(failureOf(waiting), lv::OwnerGone().what());
  EXPECT_EQ(failureOf(queued), lv::OwnerGone().what());
  int accepted = silent.acceptedCount();
  time.advance(25s);
  lvtest::pumpLoop(200);
  EXPECT_EQ(silent.acceptedCount(), accepted);
}

TEST_F(MqttTest, ClientIdSurvivesRestartAndChangesAfterPreferencesAreCleared) {
  auto wellFormed = [](const std::string& id) {  // "lq_linux_" and 16 lower-case hex digits
    return id.size() == 25 && id.rfind("lq_linux_", 0) == 0 &&
           id.find_first_not_of("0123456789abcdef", 9) == std::string::npos;
  };
  // The broker holds a session under exactly this identifier when a second client using it
  // takes the session over and the player is thrown off.
  auto sessionHeldBy = [&](MqttClientService& mqtt, const std::string& id) {
    Watcher intruder(broker(), id);
    intruder.connect();
    return runLoopUntil([&] { return !mqtt.isConnected(); }, lvtest::kEventBoundMs);
  };
  auto connectFresh = [&](MqttClientService& mqtt) {
    auto f = mqtt.connect(code_);
    ASSERT_TRUE(waitFor(f));
    ASSERT_EQ(failureOf(f), "");
  };

  std::string first;
  {
    MqttClientService mqtt;
    connectFresh(mqtt);
    first = lv::Preferences::instance().getString(lv::kMqttClientIdKey).value_or("");
    EXPECT_TRUE(wellFormed(first)) << first;
    EXPECT_TRUE(sessionHeldBy(mqtt, first));
  }
  lv::Preferences::resetForTests();  // as a new process: read back from the store's file
  {
    MqttClientService mqtt;
    connectFresh(mqtt);
    EXPECT_EQ(lv::Preferences::instance().getString(lv::kMqttClientIdKey), first);
    EXPECT_TRUE(sessionHeldBy(mqtt, first));
  }
  lv::Preferences::instance().clear();
  {
    MqttClientService mqtt;
    connectFresh(mqtt);
    std::string second = lv::Preferences::instance().getString(lv::kMqttClientIdKey).value_or("");
    EXPECT_TRUE(wellFormed(second)) << second;
    EXPECT_NE(second, first);
    EXPECT_TRUE(sessionHeldBy(mqtt, second));
  }
}

TEST_F(MqttTest, OverlappingConnectsShareOneAttemptPerCode) {
  Watcher cms(broker());
  cms.connect();
  cms.subscribe("+/player_status");
  MqttClientService mqtt;
  Consumers got(mqtt);

  // Without a code: no last will, no online status, and the player code stays unset.
  auto bare = mqtt.connect("");
  ASSERT_TRUE(waitFor(bare));
  ASSERT_EQ(failureOf(bare), "");
  EXPECT_FALSE(mqtt.playerCode().has_value());

  const std::string codeA = code_ + "a", codeB = code_ + "b";
  auto a1 = mqtt.connect(codeA);
  auto a2 = mqtt.connect(codeA);
  auto b = mqtt.connect(codeB);  // another code: its own attempt once the first one is over
  EXPECT_EQ(a1.state(), a2.state());
  EXPECT_NE(b.state(), a1.state());
  ASSERT_TRUE(waitFor(b, 20000));
  ASSERT_TRUE(a1.isDone());
  EXPECT_EQ(failureOf(a1), "");
  EXPECT_EQ(failureOf(b), "");
  EXPECT_EQ(mqtt.playerCode(), codeB);
  EXPECT_TRUE(mqtt.isConnected());

  // The online status follows the connect's callers by one turn of the loop.
  ASSERT_TRUE(cms.waitForCount(codeB + "/player_status", 1));
  cms.sync("sync/player_status");
  std::vector<lv::MqttReceived> statuses;  // ours, not those other tests left retained
  for (auto& m : cms.received)
    if (m.topic.rfind(code_, 0) == 0 || m.topic == "/player_status") statuses.push_back(m);
  ASSERT_EQ(statuses.size(), 2u) << "exactly the two coded connects announce themselves";
  EXPECT_EQ(statuses[0].topic, codeA + "/player_status");
  EXPECT_EQ(statuses[1].topic, codeB + "/player_status");
  EXPECT_EQ(record(statuses[1])["session"], mqtt.sessionId());
  EXPECT_NE(record(statuses[0])["session"], record(statuses[1])["session"]);

  // The same code while connected: nothing is sent, the session stays.
  const std::string session = mqtt.sessionId();
  auto again = mqtt.connect(codeB);
  EXPECT_TRUE(again.isDone());
  EXPECT_EQ(failureOf(again), "");
  EXPECT_EQ(mqtt.sessionId(), session);

  // The presence watchdog's republish: the same session, a fresh record.
  mqtt.republishOnlineStatus();
  ASSERT_TRUE(cms.waitForCount(codeB + "/player_status", 2));
  auto republished = record(cms.on(codeB + "/player_status")[1]);
  EXPECT_EQ(republished["status"], "online");
  EXPECT_EQ(republished["session"], session);
}

TEST_F(MqttTest, AConnectionLeftAsSoonAsItIsAcceptedStaysLeft) {
  // The library reports an accepted connection twice (the attempt's success, then "connected");
  // a caller that disconnects on the first must not see the second undo it.
  lv::MqttConnection connection(broker().tcpUrl(), "leaving-" + lv::randomHex(4));
  connection.setAutoReconnect(false);
  int connectedAfterLeaving = 0;
  bool leaving = false;
  connection.onConnected = [&] { connectedAfterLeaving += leaving; };
  lv::MqttConnectSettings settings;
  settings.clientId = connection.clientId();
  auto attempt = [&]() -> lv::Task<void> {
    co_await connection.connect(settings);
    leaving = true;
    EXPECT_TRUE(connection.disconnect());
  };
  auto done = lv::launch(attempt());
  ASSERT_TRUE(waitFor(done));
  ASSERT_EQ(failureOf(done), "");
  std::vector<lv::MqttConnectionState> seen;
  runLoopUntil([&] {
    if (seen.empty() || seen.back() != connection.state()) seen.push_back(connection.state());
    return connection.state() == lv::MqttConnectionState::disconnected;
  });
  EXPECT_EQ(connection.state(), lv::MqttConnectionState::disconnected);
  for (auto state : seen) EXPECT_NE(state, lv::MqttConnectionState::connected) << "connected again after leaving";
  EXPECT_EQ(connectedAfterLeaving, 0);
}

TEST_F(MqttTest, ResetClientAbandonsTheAttemptUnderWayAndLeavesNoWill) {
  const std::string statusTopic = code_ + "/player_status";
  Watcher cms(broker());
  cms.connect();
  cms.subscribe(statusTopic);
  TcpProxy silent(broker().wssPort, TcpProxy::Mode::silent);
  useBrokerUrl(urlForPort(silent.port()));
  MqttClientService mqtt;
  Consumers got(mqtt);
  auto hung = mqtt.connect(code_);
  ASSERT_TRUE(runLoopUntil([&] { return silent.acceptedCount() > 0; }));

  useBrokerUrl(broker().url);  // the rebuilt client reads the address anew
  auto reset = mqtt.resetClient();
  EXPECT_TRUE(reset.isDone());
  ASSERT_TRUE(waitFor(hung));
  EXPECT_TRUE(hung.failed());
  auto fresh = mqtt.connect(code_);  // a new attempt, not the abandoned one
  EXPECT_NE(fresh.state(), hung.state());
  ASSERT_TRUE(waitFor(fresh));
  ASSERT_EQ(failureOf(fresh), "");
  ASSERT_TRUE(cms.waitForCount(statusTopic, 1));

  // The hooks and the player code outlive the client object; the old session ends with a
  // proper DISCONNECT, so the broker keeps no will for it.
  lvtest::subscribeAndSettle(mqtt, code_);
  mqtt.resetClient();
  EXPECT_FALSE(mqtt.isConnected());
  EXPECT_EQ(mqtt.playerCode(), code_);
  lvtest::pumpLoop(500);
  cms.sync(statusTopic);
  ASSERT_EQ(cms.on(statusTopic).size(), 1u);
  EXPECT_EQ(record(cms.on(statusTopic)[0])["status"], "online");
  auto again = mqtt.connect(code_);
  ASSERT_TRUE(waitFor(again));
  lvtest::subscribeAndSettle(mqtt, code_);
  cms.publish(code_, R"({"action":"after_reset"})");
  EXPECT_TRUE(runLoopUntil([&] { return got.sawCommand(R"({"action":"after_reset"})"); }));
}

TEST_F(MqttTest, PlayerCodesThatWouldChangeTheTopicsAreRefused) {
  MqttClientService mqtt;
  const std::string codes[] = {"ab+c", "ab#", "ab/c", std::string("ab\0c", 4), "+", "#", "/"};
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    auto f = mqtt.connect(code);
    ASSERT_TRUE(f.isDone()) << "refused before any attempt starts";
    EXPECT_NE(failureOf(f).find("Player code refused"), std::string::npos) << failureOf(f);
    EXPECT_FALSE(mqtt.playerCode().has_value());
  }
  lvtest::pumpLoop(200);
  EXPECT_FALSE(mqtt.isConnected());

  auto usable = mqtt.connect(code_);
  ASSERT_TRUE(waitFor(usable));
  EXPECT_EQ(failureOf(usable), "");
  EXPECT_EQ(mqtt.playerCode(), code_);
}

TEST_F(MqttTest, BrokerCertificateAndHostNameAreVerified) {
  // A certificate from the trusted authority, but for another host name than 127.0.0.1.
  const std::string pki = home_.path("pki-misnamed");
  const std::string reissue =
      "set -e; bash '" + lvtest::sourceDir() + "/tools/pki/gen-ca.sh' '" + pki + "'; cd '" + pki +
      "'; openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=broker.invalid "
      "2>/dev/null; printf 'subjectAltName=DNS:broker.invalid\\nextendedKeyUsage=serverAuth\\n' > server.ext; "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 30 "
      "-extfile server.ext 2>/dev/null; chmod 644 server.key";
  ASSERT_EQ(std::system(("bash -c \"" + reissue + "\"").c_str()), 0);
  lvtest::LocalBroker misnamed(pki);
  const std::string otherCa = broker().caFile.substr(0, broker().caFile.rfind('/')) + "/other-ca.crt";

  struct Case {
    const char* what;
    std::string url;
    std::string caFile;  // empty: the system's authorities only
  };
  const Case cases[] = {
      {"unknown authority", broker().url, otherCa},
      {"system authorities only", broker().url, ""},
      {"certificate for another host name", misnamed.url, pki + "/ca.crt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    useBrokerUrl(c.url);
    if (c.caFile.empty())
      unsetenv("LUMENVIA_CA_FILE");
    else
      setenv("LUMENVIA_CA_FILE", c.caFile.c_str(), 1);
    MqttClientService mqtt;
    auto f = mqtt.connect(code_);
    ASSERT_TRUE(waitFor(f, 20000));
    EXPECT_TRUE(f.failed());
    EXPECT_FALSE(mqtt.isConnected());
  }
}
