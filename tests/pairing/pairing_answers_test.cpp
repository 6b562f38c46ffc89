// How the player follows the CMS's pairing answers, retries a CMS that fails, and derives its
// device identifier.
#include <chrono>

#include "core/paths.hpp"
#include "models/compaign_model.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/preferences.hpp"
#include "utils/globle_variable.hpp"

using namespace std::chrono_literals;
using lv::MqttState;

namespace lvtest {
namespace {

// ---------------------------------------------------------------- the answer table

struct AnswerCase {
  const char* name;
  const char* answer;
  MqttState state;
  std::optional<std::string> connectedCode;  // the code the session comes up with, if any
  std::optional<bool> storedPaired;          // "storeState" afterwards
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }


class PairingAnswer : public PlayerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PairingAnswer, IsFollowed) {
  const AnswerCase& c = GetParam();
  cms().script("player/connection/", lvsim::ScriptedAnswer::json(200, nlohmann::json::parse(c.answer), -1));
  startPlayer();
  ASSERT_TRUE(settle([&] { return answeredPairingRequests() >= 2 && !model->mqttConnecting(); }));
  if (c.connectedCode)
    ASSERT_TRUE(settle([&] { return !onlineStatuses(*c.connectedCode).empty(); }));
  else
    letNetworkRun(1000);

  EXPECT_EQ(model->state, c.state);
  auto& prefs = lv::Preferences::instance();
  EXPECT_EQ(prefs.getString("apiResponse"), nlohmann::json::parse(c.answer).dump());
  EXPECT_EQ(prefs.getBool("storeState"), c.storedPaired);
  if (c.connectedCode) {
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(service->playerCode(), c.connectedCode);
    ASSERT_TRUE(settle([&] { return actionFrom(*c.connectedCode, "player_details").has_value(); }));
    EXPECT_TRUE(prefs.getString("deviceInfoMap").has_value());
  } else {
    EXPECT_EQ(service->playerCode(), std::nullopt);  // never connected with a code
    EXPECT_FALSE(prefs.getString("deviceInfoMap").has_value());
    for (const auto& m : mqtt().received()) EXPECT_EQ(m.topic.find("/player_status"), std::string::npos) << m.topic;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairingAnswer,
    ::testing::Values(
        AnswerCase{"EmptyCode", R"({"player_code": "", "paired": true})", MqttState::failure, std::nullopt, std::nullopt},
        AnswerCase{"PairedNotABoolean", R"({"player_code": "ANS002", "paired": "yes"})", MqttState::failure,
                   std::string("ANS002"), std::nullopt},
        AnswerCase{"PairedWithNothingToPlay", R"({"player_code": "ANS003", "paired": true, "settings": {}, "data": {"id": 7}})",
                   MqttState::noContent, std::string("ANS003"), true},
        AnswerCase{"NotPaired", R"({"player_code": "ANS004", "paired": false})", MqttState::pairedScreen,
                   std::string("ANS004"), false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

class PairingRefresh : public PlayerTest {};

TEST_F(PairingRefresh, AnUnpairedAnswerWhilePlayingDropsTheContentAndShowsTheCode) {
  cms().pairing().addDevice(kMachineId, "PLAY01", true);
  storeSession("PLAY01", true);
  startPlayer();
  ASSERT_TRUE(settle([&] { return model->state == MqttState::noContent && !onlineStatuses("PLAY01").empty(); }));

  // A refresh while connected acknowledges the settings of its answer.
  size_t mark = mqtt().mark();
  advance(30s);
  EXPECT_TRUE(settle([&] { return actionFrom("PLAY01", "settings_applied", mark).has_value(); }));

  showCampaign();
  auto& prefs = lv::Preferences::instance();

  ASSERT_TRUE(cms().pairing().unpair("PLAY01"));
  size_t before = pairingRequests();
  advance(30s);  // the pairing refresh
  ASSERT_TRUE(settle([&] { return model->state == MqttState::pairedScreen; }));
  EXPECT_GT(pairingRequests(), before);
  EXPECT_EQ(model->campaigns, nullptr);
  EXPECT_TRUE(model->storedMessage.empty());
  EXPECT_FALSE(prefs.getString("jsonObj").has_value());
  EXPECT_FALSE(prefs.getString("last_publish_campaign_payload").has_value());
  EXPECT_EQ(prefs.getBool("storeState"), false);
  EXPECT_NE(model->pairingPollTimer, nullptr);
  EXPECT_EQ(model->playerCode, "PLAY01");
}

// ---------------------------------------------------------------- retries

struct RetryCase {
  const char* name;
  lvsim::ScriptedAnswer failure;
  bool checkedAgainAfter30s;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }


class PairingRetry : public PlayerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(PairingRetry, AfterTwoAndFourSeconds) {
  const RetryCase& c = GetParam();
  useDeadBroker();  // the only pairing checks are the start-up one and its retries
  cms().script("player/connection/", c.failure);
  startPlayer();
  ASSERT_TRUE(settle([&] { return pairingRequests() == 1 && model->pairingAttempts == 1; }));

  advance(1900ms);
  letNetworkRun(100);
  EXPECT_EQ(pairingRequests(), 1u);
  advance(200ms);
  ASSERT_TRUE(settle([&] { return pairingRequests() == 2 && model->pairingAttempts == 2; }));

  advance(3800ms);
  letNetworkRun(100);
  EXPECT_EQ(pairingRequests(), 2u);
  advance(200ms);
  ASSERT_TRUE(settle([&] { return pairingRequests() == 3 && model->pairingAttempts == 0; }));
  EXPECT_TRUE(sawState(MqttState::connectionScreen));

  advance(29s);
  letNetworkRun(100);
  EXPECT_EQ(pairingRequests(), 3u);
  advance(2s);
  if (c.checkedAgainAfter30s) {
    EXPECT_TRUE(settle([&] { return pairingRequests() == 4; }));
  } else {
    advance(60s);
    letNetworkRun(200);
    EXPECT_EQ(pairingRequests(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PairingRetry,
    ::testing::Values(RetryCase{"ServerError", lvsim::ScriptedAnswer::reply(500, "{}", -1), true},
                      RetryCase{"ConnectionDropped", lvsim::ScriptedAnswer::dropped(-1), true},
                      RetryCase{"BadRequest", lvsim::ScriptedAnswer::reply(400, "{}", -1), false}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- device identifier

class DeviceIdentifier : public PlayerTest {
 protected:
  void useMachineIdFiles(std::vector<std::string> files) {
    lv::Paths paths = lv::Paths::get();
    paths.machineIdFiles = std::move(files);
    lv::Paths::set(paths);
  }
  FakePrograms fakes;
};

TEST_F(DeviceIdentifier, TheFirstReadableMachineIdWins) {
  std::string second = home->path("dbus-machine-id");
  ASSERT_TRUE(lv::writeFileAtomic(second, "  abcdef0123456789\n"));
  std::string empty = home->path("empty-machine-id");
  ASSERT_TRUE(lv::writeFileAtomic(empty, "\n"));
  useMachineIdFiles({home->path("missing"), empty, second});
  startPlayer();
  EXPECT_EQ(runTask(model->getDeviceIDForLinux()), "abcdef0123456789");
}

TEST_F(DeviceIdentifier, TheHostNameComesNextAndTheLastResortIsKept) {
  useMachineIdFiles({home->path("missing")});
  fakes.add("hostname", "echo '  kiosk-7  '");
  startPlayer();
  EXPECT_EQ(runTask(model->getDeviceIDForLinux()), "kiosk-7");

  fakes.add("hostname", "exit 0");  // no name
  std::string first = runTask(model->getDeviceIDForLinux());
  EXPECT_EQ(first.rfind("linux-", 0), 0u) << first;
  advance(5s);
  EXPECT_EQ(runTask(model->getDeviceIDForLinux()), first);
  lv::Preferences::resetForTests();  // as after a restart
  EXPECT_EQ(runTask(model->getDeviceIDForLinux()), first);
}

}  // namespace
}  // namespace lvtest
