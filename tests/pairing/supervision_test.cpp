// The connection supervision in one process: a broker restart, a wake-up from suspend,
// reachability reports, and retained messages that must not come back with every pairing check.
#include <chrono>

#include "pairing/player_fixture.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "platform/process_runner.hpp"
#include "support/offscreen_shots.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_pop.hpp"
#include "services/proof_screenshots.hpp"

using namespace std::chrono_literals;
using lv::MqttState;

namespace lvtest {
namespace {

class Supervision : public PlayerTest {
 protected:
  // A paired player with its session up.
  void startPaired(const std::string& code) {
    cms().pairing().addDevice(kMachineId, code, true);
    storeSession(code, true);
    startPlayer();
    recordDeliveries();
    ASSERT_TRUE(settle([&] {
      return model->state == MqttState::noContent && service->isConnected() && !onlineStatuses(code).empty() &&
             !model->mqttConnecting();
    }));
    letNetworkRun();
  }

  // Publishes markers on "<code>/attrs" until the player has one: its subscription is in place
  // and what the broker sent before has arrived too.
  void syncWithPlayer(const std::string& code) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::string marker = nlohmann::json{{"action", "marker"}, {"n", ++markers}}.dump();
      mqtt().publish(code + "/attrs", marker, 1);
      if (settle([&] { return deliveries.has(marker); }, 500)) return;
    }
    ADD_FAILURE() << "the player does not receive on " << code << "/attrs";
  }

  // States notified from index `from` on.
  std::vector<MqttState> statesFrom(size_t from) const {
    return std::vector<MqttState>(states.begin() + static_cast<long>(std::min(from, states.size())), states.end());
  }

  int markers = 0;
};

TEST_F(Supervision, ABrokerRestartReconnectsRepublishesAndKeepsTheContentOnScreen) {
  startPaired("LIVE01");
  showCampaign();
  const auto* shown = model->campaigns.get();
  size_t statesMark = states.size();
  std::string oldSession = service->sessionId();

  stack().broker().stop();
  ASSERT_TRUE(settle([&] { return !service->isConnected(); }));
  // The watchdog finds the session down and tries to restore it while the broker is away.
  int attempts = model->mqttConnectAttempts();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 31s));
  ASSERT_TRUE(settle([&] { return !model->mqttConnecting(); }, 30000));
  EXPECT_FALSE(service->isConnected());
  EXPECT_TRUE(model->disconnectedSince.has_value());

  stack().broker().restart();
  ASSERT_TRUE(settle([&] { return mqtt().ready(); }));
  size_t mark = mqtt().mark();
  attempts = model->mqttConnectAttempts();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts || service->isConnected(); }, 31s));
  ASSERT_TRUE(settle([&] { return service->isConnected() && !model->mqttConnecting(); }, 30000));
  ASSERT_TRUE(settle([&] { return !onlineStatuses("LIVE01", mark).empty(); }));
  auto online = onlineStatuses("LIVE01", mark).back();
  EXPECT_EQ(online["session"], service->sessionId());
  EXPECT_NE(service->sessionId(), oldSession);
  EXPECT_TRUE(settle([&] { return actionFrom("LIVE01", "player_details", mark).has_value(); }));
  syncWithPlayer("LIVE01");  // subscribed again

  // Quiet ticks republish the retained online status.
  size_t before = onlineStatuses("LIVE01", mark).size();
  advance(30s);
  EXPECT_TRUE(settle([&] { return onlineStatuses("LIVE01", mark).size() > before; }));
  EXPECT_FALSE(model->disconnectedSince.has_value());

  for (MqttState s : statesFrom(statesMark)) EXPECT_EQ(s, MqttState::campaignScreen);
  EXPECT_EQ(model->state, MqttState::campaignScreen);
  EXPECT_EQ(model->campaigns.get(), shown);
}

// Every draw leaves a quarter of its bound: a wait is a quarter of its step (at most 7.5 s), a
// timer's first tick comes a quarter into its period.
class QuarterSpread : public lv::Spread {
 public:
  QuarterSpread() { lv::Spread::setInstance(this); }
  ~QuarterSpread() override { lv::Spread::setInstance(nullptr); }
  double unit() override { return 0.75; }
};

TEST_F(Supervision, AFailedWatchdogAttemptIsFollowedByBackedOffTriesUntilOneSucceeds) {
  QuarterSpread quarter;
  startPaired("BACK01");
  stack().broker().stop();
  ASSERT_TRUE(settle([&] { return !service->isConnected(); }));

  // The watchdog resets the client and tries once, in vain.
  const std::string watchdogTry = "presence watchdog: connection is down";
  int attempts = model->mqttConnectAttempts();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 31s));
  ASSERT_TRUE(settle([&] { return !model->mqttConnecting(); }, 30000));
  EXPECT_FALSE(service->isConnected());
  const size_t watchdogTries = debugLogCount(watchdogTry);
  ASSERT_EQ(watchdogTries, 1u);

  // The next try comes after the backoff, long before the next tick.
  attempts = model->mqttConnectAttempts();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 10s));
  ASSERT_TRUE(settle([&] { return !model->mqttConnecting(); }, 30000));
  EXPECT_FALSE(service->isConnected());
  EXPECT_EQ(debugLogCount(watchdogTry), watchdogTries);
  EXPECT_GE(debugLogCount("network recovery: next try in "), 2u);

  // The broker is back: the try after the next wait succeeds, still before the watchdog's.
  stack().broker().restart();
  ASSERT_TRUE(settle([&] { return mqtt().ready(); }));
  size_t mark = mqtt().mark();
  attempts = model->mqttConnectAttempts();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 10s));
  ASSERT_TRUE(settle([&] {
    return service->isConnected() && !model->mqttConnecting() && !onlineStatuses("BACK01", mark).empty();
  }));
  EXPECT_EQ(debugLogCount(watchdogTry), watchdogTries);
  EXPECT_FALSE(model->reconnectRetryTimer && model->reconnectRetryTimer->active());
  syncWithPlayer("BACK01");  // subscribed again
}

TEST_F(Supervision, RetainedMessagesAreHandledOnceNotWithEveryPairingCheck) {
  const std::string attrs = R"({"action":"update_player_attributes","attrs":{"shelf":{"value":"A"}}})";
  const std::string kiosk = R"({"action":"kiosk_schedule","campaigns":[]})";
  mqtt().publish("RET001/attrs", attrs, 1, true);
  mqtt().publish("RET001/kiosk", kiosk, 1, true);
  letNetworkRun();
  startPaired("RET001");
  syncWithPlayer("RET001");
  EXPECT_EQ(deliveries.count(attrs), 1u);
  EXPECT_EQ(deliveries.count(kiosk), 1u);
  int kioskStarts = lv::KioskCampaignService::instance().startCount();
  int popStarts = lv::LinuxPop::instance().startCount();
  int screenshotStarts = lv::ProofScreenshots::instance().startCount();

  size_t checks = answeredPairingRequests();
  for (int i = 0; i < 4; ++i) {
    advance(30s);  // the pairing refresh answers; the watchdog republishes
    ASSERT_TRUE(settle([&] { return answeredPairingRequests() > checks && answeredPairingRequests() == pairingRequests(); }));
    checks = answeredPairingRequests();
    syncWithPlayer("RET001");
  }
  EXPECT_EQ(deliveries.count(attrs), 1u);
  EXPECT_EQ(deliveries.count(kiosk), 1u);
  EXPECT_EQ(lv::KioskCampaignService::instance().startCount(), kioskStarts);
  EXPECT_EQ(lv::LinuxPop::instance().startCount(), popStarts);
  EXPECT_EQ(lv::ProofScreenshots::instance().startCount(), screenshotStarts);
  EXPECT_EQ(lv::KioskCampaignService::instance().playerCode(), "RET001");

  // A new MQTT session subscribes again, and the broker hands the retained messages over once.
  int attempts = model->mqttConnectAttempts();
  (void)service->resetClient();
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 31s));
  ASSERT_TRUE(settle([&] { return service->isConnected() && !model->mqttConnecting(); }, 30000));
  syncWithPlayer("RET001");
  EXPECT_EQ(deliveries.count(attrs), 2u);
  EXPECT_EQ(deliveries.count(kiosk), 2u);
}

// The screen capture program answers at once; every other program runs for real. A real program
// takes real time to start, and virtual time, moving on meanwhile, would pass its whole time-out.
class InstantScrot : public lv::ProcessRunner {
 public:
  explicit InstantScrot(std::string picture) : picture_(std::move(picture)) { lv::ProcessRunner::setInstance(this); }
  ~InstantScrot() override { lv::ProcessRunner::setInstance(nullptr); }
  lv::Task<lv::ProcessResult> run(lv::ProcessRequest request) override {
    if (request.argv.empty() || request.argv[0] != "scrot") co_return co_await real_.run(std::move(request));
    lv::ProcessResult result;
    result.started = true;
    result.exitCode = lv::writeFileAtomic(request.argv.back(), picture_) ? 0 : 1;
    co_return result;
  }

 private:
  std::string picture_;
  lv::SubprocessRunner real_;
};

// A broker away for three minutes while the CMS answers: the pairing refresh finds the player paired
// every 30 s and the watchdog keeps trying to connect, yet the services of the player code run on
// untouched (a one-minute screenshot schedule delivers every minute), and the session that comes
// back subscribes once.
TEST_F(Supervision, ABrokerOutageLeavesTheServicesOfThePlayerCodeRunning) {
  InstantScrot shots(solidPngBytes(Rgb{51, 102, 204}, 64, 48));
  const std::string attrs = R"({"action":"update_player_attributes","attrs":{"shelf":{"value":"B"}}})";
  mqtt().publish("OUT001/attrs", attrs, 1, true);
  letNetworkRun();
  startPaired("OUT001");
  syncWithPlayer("OUT001");
  mqtt().publish("OUT001", R"({"action":"proof_screenshot_schedule","data":{"interval_minutes":1}})", 1);
  ASSERT_TRUE(settle([&] { return lv::ProofScreenshots::instance().scheduleRunning(); }));
  const int kioskStarts = lv::KioskCampaignService::instance().startCount();
  const int popStarts = lv::LinuxPop::instance().startCount();
  const int screenshotStarts = lv::ProofScreenshots::instance().startCount();
  auto uploads = [&] { return cms().log().count("player/screenshot"); };

  stack().broker().stop();
  ASSERT_TRUE(settle([&] { return !service->isConnected(); }));
  const size_t uploadsBefore = uploads();
  const size_t checksBefore = answeredPairingRequests();
  const int attemptsBefore = model->mqttConnectAttempts();
  const int64_t outageEnd = lv::Clock::instance().monotonicMicros() + 180'000'000;
  ASSERT_TRUE(advanceWhenQuiet(*time, [&] { return lv::Clock::instance().monotonicMicros() >= outageEnd; },
                               lv::Millis(1000), 180000));
  EXPECT_GE(answeredPairingRequests(), checksBefore + 4) << "the CMS answered all along";
  EXPECT_GT(model->mqttConnectAttempts(), attemptsBefore);
  EXPECT_GE(uploads(), uploadsBefore + 2) << "a screenshot each minute of the outage";
  EXPECT_EQ(lv::ProofScreenshots::instance().startCount(), screenshotStarts);
  EXPECT_EQ(lv::LinuxPop::instance().startCount(), popStarts);
  EXPECT_EQ(lv::KioskCampaignService::instance().startCount(), kioskStarts);

  stack().broker().restart();
  ASSERT_TRUE(settle([&] { return mqtt().ready(); }));
  ASSERT_TRUE(advanceUntil([&] { return service->isConnected() && !model->mqttConnecting(); }, 61s));
  syncWithPlayer("OUT001");
  EXPECT_EQ(deliveries.count(attrs), 2u) << "subscribed once at the start and once in the new session";
  EXPECT_EQ(lv::ProofScreenshots::instance().startCount(), screenshotStarts);
  EXPECT_EQ(lv::LinuxPop::instance().startCount(), popStarts);
  EXPECT_TRUE(lv::ProofScreenshots::instance().scheduleRunning());
}

// The wall clock set back two hours: the quiet ticks go on republishing the online status.
TEST_F(Supervision, TheOnlineStatusIsRepublishedOnTimeAfterTheClockGoesBack) {
  startPaired("BACK01");
  size_t mark = mqtt().mark();
  time->clock().setWall(time->clock().now() - 2h);
  for (int tick = 1; tick <= 3; ++tick) {
    advance(30s);
    EXPECT_TRUE(settle([&] { return onlineStatuses("BACK01", mark).size() >= static_cast<size_t>(tick); }))
        << "tick " << tick;
  }
  EXPECT_EQ(debugLogCount("presence watchdog: woke after "), 0u);
}

TEST_F(Supervision, AWakeUpFromSuspendRestoresTheSessionEvenWhileConnected) {
  startPaired("WAKE01");
  std::string oldSession = service->sessionId();
  size_t mark = mqtt().mark();
  int attempts = model->mqttConnectAttempts();
  time->clock().setWall(time->clock().now() + 5min);  // the machine slept
  ASSERT_TRUE(advanceUntil([&] { return model->mqttConnectAttempts() > attempts; }, 31s));
  ASSERT_TRUE(settle([&] { return service->isConnected() && !model->mqttConnecting(); }, 30000));
  EXPECT_NE(service->sessionId(), oldSession);
  EXPECT_TRUE(settle([&] { return !onlineStatuses("WAKE01", mark).empty(); }));
  EXPECT_EQ(debugLogCount("presence watchdog: woke after "), 1u);
  EXPECT_EQ(debugLogCount("network recovery: MQTT session restored"), 1u);
}

TEST_F(Supervision, ReachabilityReportsLeaveTheContentOnScreen) {
  startPaired("NET001");
  showCampaign();
  const auto* shown = model->campaigns.get();
  size_t statesMark = states.size();
  std::string session = service->sessionId();

  probeOnline = false;
  advance(11s);  // the monitor measures every 10 s
  EXPECT_EQ(debugLogCount("network lost: playing on with the content on the screen (MqttState.campaignScreen)"), 1u);
  probeOnline = true;
  advance(11s);
  ASSERT_TRUE(settle([&] { return debugLogCount("network back: playback left alone") == 1; }));
  syncWithPlayer("NET001");
  EXPECT_EQ(service->sessionId(), session);  // the session was up all along: nothing to redo
  for (MqttState s : statesFrom(statesMark)) EXPECT_EQ(s, MqttState::campaignScreen);
  EXPECT_EQ(model->campaigns.get(), shown);
}

TEST_F(Supervision, ReachabilityLostOnThePairingScreenKeepsTheCode) {
  cms().pairing().setNextPlayerCode("CODE01");
  startPlayer();
  ASSERT_TRUE(settle([&] { return model->state == MqttState::pairedScreen && service->isConnected(); }));
  letNetworkRun();
  probeOnline = false;
  advance(11s);
  letNetworkRun();
  EXPECT_EQ(model->state, MqttState::pairedScreen);
  EXPECT_EQ(model->playerCode, "CODE01");
}

}  // namespace
}  // namespace lvtest
