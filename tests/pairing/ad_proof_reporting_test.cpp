// Advertising proof of play through the player model: what may be reported while the screen
// is off hours, under a trigger or a kiosk campaign; failed posts kept for retry and replayed.
#include <chrono>

#include "core/json_text.hpp"
#include "models/ad_proof_of_play_model.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"

using namespace std::chrono_literals;
using lv::MqttState;

namespace lvtest {
namespace {

constexpr const char* kRetryKey = "ad_proof_of_play_retry_queue";

class AdProofReporting : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    cms().pairing().addDevice(kMachineId, "ADP001", true);
    storeSession("ADP001", true);
    startPlayer();
    ASSERT_TRUE(settle([&] {
      return model->state == MqttState::noContent && !onlineStatuses("ADP001").empty() && !model->mqttConnecting() &&
             !model->adRetryBusy;
    }));
  }
  void TearDown() override {
    lv::LinuxInteractivity::instance().finish();
    lv::LinuxConfiguration::instance().scheduleActive = true;
    PlayerTest::TearDown();
  }
  static lv::AdProofOfPlayRequest record(const std::string& slot, const std::string& campaign = "c1",
                                         const std::string& status = "completed") {
    lv::AdProofOfPlayRequest r;
    r.player_code = "ADP001";
    r.campaign_id = campaign;
    r.slot_timeline_id = slot;
    r.status = status;
    r.zone_id = 2;
    r.played_at = lv::formatProofOfPlayPlayedAt();
    return r;
  }
  std::vector<std::string> postedSlots() const {
    std::vector<std::string> out;
    for (const auto& r : const_cast<AdProofReporting*>(this)->cms().adPop().records()) out.push_back(r["slot_timeline_id"]);
    return out;
  }
  std::vector<std::string> queuedSlots() const {
    std::vector<std::string> out;
    for (const auto& text : lv::Preferences::instance().getStringList(kRetryKey).value_or(std::vector<std::string>{}))
      out.push_back(lv::AdProofOfPlayRequest::fromJson(lv::ordered_json::parse(text)).slot_timeline_id);
    return out;
  }
};

TEST_F(AdProofReporting, ScreenConditionsDecideWhatIsPosted) {
  lv::LinuxConfiguration::instance().scheduleActive = false;
  runTask(model->reportAdProofOfPlay(record("off-hours")));
  lv::LinuxConfiguration::instance().scheduleActive = true;

  auto& interactivity = lv::LinuxInteractivity::instance();
  auto trigger = [](const std::string& id, bool onTop) {
    return nlohmann::json{{"id", id}, {"play_on_top", onTop}, {"triggers", {{{"trigger_type", "play"}}}}};
  };
  ASSERT_TRUE(waitFor(interactivity.replace(nlohmann::json::array({trigger("t1", false), trigger("t2", true)}))));
  ASSERT_TRUE(interactivity.activate("t1", "touch"));
  runTask(model->reportAdProofOfPlay(record("under-fullscreen")));
  runTask(model->reportAdProofOfPlay(record("trigger-fullscreen", "trigger:t1")));
  interactivity.finish();
  ASSERT_TRUE(interactivity.activate("t2", "touch"));
  ASSERT_TRUE(interactivity.overlay());
  runTask(model->reportAdProofOfPlay(record("under-overlay")));
  interactivity.finish();

  model->kioskShowing = [] { return true; };
  runTask(model->reportAdProofOfPlay(record("under-kiosk")));
  runTask(model->reportAdProofOfPlay(record("trigger-kiosk", "trigger:t1")));
  model->kioskShowing = nullptr;

  EXPECT_EQ(postedSlots(), (std::vector<std::string>{"trigger-fullscreen", "under-overlay", "trigger-kiosk"}));
  EXPECT_FALSE(lv::Preferences::instance().containsKey(kRetryKey));
  EXPECT_EQ(cms().adPop().records()[0]["campaign_id"], "trigger:t1");
  EXPECT_EQ(cms().adPop().records()[0]["zone_id"], 2);

  // Without a player code nothing is posted or queued.
  model->playerCode.clear();
  runTask(model->reportAdProofOfPlay(record("no-code")));
  EXPECT_EQ(cms().log().count("player/ad-campaign-proof-of-play"), 3u);
  EXPECT_FALSE(lv::Preferences::instance().containsKey(kRetryKey));
}

// The body goes out with its keys in the record's own order, as the log shows it.
TEST_F(AdProofReporting, TheBodyKeepsTheRecordsKeyOrder) {
  testing::internal::CaptureStdout();
  runTask(model->reportAdProofOfPlay(record("ordered")));
  const std::string out = testing::internal::GetCapturedStdout();
  auto posted = cms().log().to("player/ad-campaign-proof-of-play");
  ASSERT_EQ(posted.size(), 1u);
  auto keysOf = [](const lv::ordered_json& o) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : o.items()) keys.push_back(key);
    return keys;
  };
  EXPECT_EQ(keysOf(lv::decodeOrderedJson(posted[0].body)), keysOf(record("ordered").toJson()));
  EXPECT_NE(out.find("[AdPoP] Payload: {\"player_code\":\"ADP001\",\"ad_campaign_id\""), std::string::npos) << out;
}

TEST_F(AdProofReporting, RefusedRecordsWaitForTheNextOnlineTransition) {
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(500, "{}", 3));
  runTask(model->reportAdProofOfPlay(record("S1")));
  runTask(model->reportAdProofOfPlay(record("S2", "c1", "failed")));
  runTask(model->reportAdProofOfPlay(record("S1")));  // the same slot and status: the later one stays
  EXPECT_EQ(queuedSlots(), (std::vector<std::string>{"S2", "S1"}));
  EXPECT_TRUE(postedSlots().empty());

  // A 400 is a refusal like any other.
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(400, "{}", 1));
  runTask(model->reportAdProofOfPlay(record("S3")));
  EXPECT_EQ(queuedSlots(), (std::vector<std::string>{"S2", "S1", "S3"}));

  // A second run while one is posting starts nothing; a record queued meanwhile survives.
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::delayed(300, 1));
  auto run = lv::launch(model->retryQueuedAdProofOfPlay());
  ASSERT_TRUE(model->adRetryBusy);
  runTask(model->retryQueuedAdProofOfPlay());
  waitFor(run);
  EXPECT_EQ(cms().log().count("player/ad-campaign-proof-of-play"), 7u);
  EXPECT_EQ(postedSlots(), (std::vector<std::string>{"S2", "S1", "S3"}));
  EXPECT_FALSE(lv::Preferences::instance().containsKey(kRetryKey));
}

TEST_F(AdProofReporting, AQueuedRecordReportedDuringARetryRunIsKept) {
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(500, "{}", 1));
  runTask(model->reportAdProofOfPlay(record("OLD")));
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::delayed(300, 1));
  auto run = lv::launch(model->retryQueuedAdProofOfPlay());
  ASSERT_TRUE(runLoopUntil([&] { return cms().log().count("player/ad-campaign-proof-of-play") == 2; }));
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(500, "{}", 1));
  runTask(model->reportAdProofOfPlay(record("NEW")));  // fails and is queued while OLD is in flight
  waitFor(run);
  EXPECT_EQ(postedSlots(), (std::vector<std::string>{"OLD"}));
  EXPECT_EQ(queuedSlots(), (std::vector<std::string>{"NEW"}));
}

TEST_F(AdProofReporting, ARetryRunWritesBackOneEntryPerSlotAndStatusAndAtMostFifty) {
  struct Case {
    std::string name;
    std::vector<std::string> queued, reportedDuringRun, left;  // "<slot>:<completion>"
  };
  auto slots = [](const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + ":100");
    return out;
  };
  const std::vector<Case> cases = {
      {"a full queue and 50 more failures", slots("S", 50), slots("N", 50), slots("N", 50)},
      {"a slot reported again", {"S1:40", "S2:100"}, {"S1:90"}, {"S2:100", "S1:90"}},
  };
  auto recordOf = [](const std::string& entry) {
    size_t colon = entry.find(':');
    lv::AdProofOfPlayRequest r = record(entry.substr(0, colon));
    r.completion_percent = std::stoll(entry.substr(colon + 1));
    return r;
  };
  for (const auto& c : cases) {
    std::vector<std::string> list;
    for (const auto& entry : c.queued) list = lv::adProofQueueWith(list, recordOf(entry));
    lv::Preferences::instance().setStringList(kRetryKey, list);

    // Every post fails; the run's first one is slow, and the new failures are reported meanwhile.
    lvsim::ScriptedAnswer slow = lvsim::ScriptedAnswer::reply(500, "{}");
    slow.delayMs = 400;
    cms().script("player/ad-campaign-proof-of-play", slow);
    cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(500, "{}", -1));
    const size_t before = cms().log().count("player/ad-campaign-proof-of-play");
    auto run = lv::launch(model->retryQueuedAdProofOfPlay());
    ASSERT_TRUE(runLoopUntil([&] { return cms().log().count("player/ad-campaign-proof-of-play") > before; }));
    for (const auto& entry : c.reportedDuringRun) runTask(model->reportAdProofOfPlay(recordOf(entry)));
    waitFor(run);
    cms().scripts().clear();

    std::vector<std::string> left;
    for (const auto& text : lv::Preferences::instance().getStringList(kRetryKey).value_or(std::vector<std::string>{})) {
      auto r = lv::AdProofOfPlayRequest::fromJson(lv::ordered_json::parse(text));
      left.push_back(r.slot_timeline_id + ":" + std::to_string(r.completion_percent));
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_TRUE(postedSlots().empty()) << c.name;
  }
}

}  // namespace
}  // namespace lvtest
