// A device pairs with the CMS, connects, subscribes its topics and publishes its device record;
// a restart brings the session back from the preferences.
#include <chrono>

#include "pairing/player_fixture.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "utils/globle_variable.hpp"

using namespace std::chrono_literals;
using lv::MqttState;

namespace lvtest {
namespace {

class PairingFlow : public PlayerTest {
 protected:
  // Moves virtual time on as advance() does, but holds it still while a request is on its way
  // and until the model has taken a pairing answer (it notifies then), so that the intervals
  // measured are the model's own, not the network's.
  void advanceHoldingForAnswers(lv::Millis d) {
    for (lv::Millis done(0); done < d; done += lv::Millis(100)) {
      advance(lv::Millis(100));
      ASSERT_TRUE(lvtest::runLoopUntil([&] {
        return lv::HttpClient::exchangesInFlight() == 0 && notifications > notificationsAtRequest;
      }, 30000)) << "a pairing answer was not taken";
    }
  }
  void countNotifications() {
    model->addListener([this] { ++notifications; });
    cms().onRequest = [this](const lvsim::RecordedRequest& r) {
      if (r.apiPath() != "player/connection/") return;
      asked.push_back(lv::Clock::instance().now());
      notificationsAtRequest = notifications;
    };
  }
  std::vector<lv::WallTime> asked;  // virtual time of each pairing request's arrival
  int notifications = 0;
  int notificationsAtRequest = -1;
};

TEST_F(PairingFlow, FreshDevicePairsConnectsSubscribesAndRestoresItsSession) {
  cms().pairing().setNextPlayerCode("PAIR01");
  startPlayer();
  recordDeliveries();

  // The code is shown while the CMS does not know the screen as paired.
  ASSERT_TRUE(settle([&] { return model->state == MqttState::pairedScreen && model->playerCode == "PAIR01"; }));
  EXPECT_EQ(lv::currentPlayerCode(), "PAIR01");
  EXPECT_EQ(cms().log().to("player/connection/").front().json(),
            (nlohmann::json{{"platform", "linux"}, {"uuid", kMachineId}}));
  EXPECT_EQ(lv::Preferences::instance().getBool("storeState"), false);

  // The session with the code comes up while the code is shown.
  ASSERT_TRUE(settle([&] { return service->isConnected() && !onlineStatuses("PAIR01").empty(); }));

  // While the code is shown the CMS is asked every 15 s: the poll (which every answer starts
  // afresh) and the 30 s pairing refresh take turns.
  ASSERT_TRUE(settle([&] { return answeredPairingRequests() == pairingRequests(); }));
  letNetworkRun(300);  // the model takes the last answer
  // (Whether the connection screen showed before the first answer depends on which of the
  // broker and the device facts comes first at start-up; from here on it must not.)
  states.clear();
  countNotifications();
  lv::WallTime from = lv::Clock::instance().now();
  advanceHoldingForAnswers(60s);
  cms().onRequest = nullptr;
  ASSERT_GE(asked.size(), 4u);
  EXPECT_LE(asked.size(), 8u);  // no more than the two timers make, whatever the load
  EXPECT_LE(asked.front() - from, 15500ms);
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_LE(asked[i] - asked[i - 1], 15500ms) << "request " << i;
  EXPECT_EQ(model->state, MqttState::pairedScreen);
  EXPECT_FALSE(sawState(MqttState::connectionScreen));

  // Paired in the CMS: the next poll moves the player on and the session comes up.
  ASSERT_TRUE(cms().pairing().pair("PAIR01"));
  size_t mark = mqtt().mark();
  advance(15s);
  ASSERT_TRUE(settle([&] { return model->state == MqttState::noContent && service->isConnected(); }));
  EXPECT_EQ(model->pairingPollTimer, nullptr);
  EXPECT_EQ(lv::Preferences::instance().getBool("storeState"), true);
  ASSERT_TRUE(settle([&] { return actionFrom("PAIR01", "player_details", mark).has_value(); }));
  auto record = actionFrom("PAIR01", "player_details", mark)->json();
  EXPECT_EQ(record["device_resolution"]["resolution"], "(1920,1080)");
  EXPECT_EQ(record["player_version"], "Version: v103");
  ASSERT_TRUE(settle([&] { return !onlineStatuses("PAIR01").empty(); }));
  EXPECT_TRUE(lv::Preferences::instance().getString("deviceInfoMap").has_value());

  // Six topics subscribed: a message on each reaches the player (the player's own device
  // record came back on "<code>" after the subscriptions of this session went out).
  ASSERT_TRUE(settle([&] {
    for (const auto& payload : deliveries.commands)
      if (payload.find("\"player_details\"") != std::string::npos) return true;
    return false;
  }));
  const std::vector<std::string> topics = {"PAIR01", "PAIR01/remote", "PAIR01/remote/v2/command",
                                           "PAIR01/kiosk", "PAIR01/plugins", "PAIR01/attrs"};
  recordRemoteCommands();
  for (const auto& topic : topics) mqtt().publish(topic, nlohmann::json{{"action", "probe"}, {"on", topic}}.dump(), 1);
  ASSERT_TRUE(settle([&] {
    for (const auto& topic : topics)
      if (!deliveries.has(nlohmann::json{{"action", "probe"}, {"on", topic}}.dump())) return false;
    return true;
  })) << "a topic is not subscribed: " << ::testing::PrintToString(deliveries.commands) << ::testing::PrintToString(deliveries.kiosk) << ::testing::PrintToString(deliveries.remote);

  // A restart: the stored session comes back without the pairing code on screen.
  stopPlayer();
  startPlayer();
  EXPECT_EQ(model->playerCode, "PAIR01");  // before any network answer
  size_t restartMark = mqtt().mark();
  ASSERT_TRUE(settle([&] { return model->state == MqttState::noContent && service->isConnected(); }));
  ASSERT_TRUE(settle([&] { return !onlineStatuses("PAIR01", restartMark).empty(); }));
  EXPECT_FALSE(sawState(MqttState::pairedScreen));
  EXPECT_EQ(model->paired, true);
  for (const auto& request : cms().log().to("player/connection/")) EXPECT_EQ(request.json()["uuid"], kMachineId);
}

}  // namespace
}  // namespace lvtest
