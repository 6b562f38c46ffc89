// The dispatcher: echoes and malformed messages, removal notices, interactivity replacement,
// failing branches and the text of grouped acknowledgements.
#include "core/notifier.hpp"
#include "core/paths.hpp"
#include "intake/intake_fixture.hpp"
#include "platform/preferences.hpp"
#include "services/linux_interactivity.hpp"
#include "utils/debug_log.hpp"

using namespace lvtest;
using namespace lvtest::content;
using lv::json;
using lv::MqttState;

namespace {

class DispatchTest : public IntakeTest {
 protected:
  // Runs a payload through the model; the failure text, or "" when it succeeded.
  std::string run(const std::string& payload) {
    auto f = lv::launch(model()._handleIncomingMessage(lv::shareText(payload)));
    EXPECT_TRUE(runLoopUntil([&] { return f.isDone(); }));
    return f.failed() ? lv::describeError(f.error()) : "";
  }
};

TEST_F(DispatchTest, EchoesAndMessagesWithoutActionDoNothing) {
  int notifications = 0;
  lv::ListenerHandle counting(model(), [&] { ++notifications; });
  EXPECT_EQ(run(R"({"action":"now_playing","data":{}})"), "");
  EXPECT_EQ(run(R"({"action":"content_synced","status":"ok"})"), "");
  EXPECT_EQ(run(R"({"data":{}})"), "");
  EXPECT_EQ(run(R"({"action":null})"), "");
  EXPECT_EQ(notifications, 0);
  EXPECT_NE(run("not json"), "");
  EXPECT_EQ(run(R"({"action":5})"), "command action is not a text");
  EXPECT_EQ(run("[1,2]"), "command message is not a JSON object");
  EXPECT_EQ(run(R"({"action":"linux_ota_v1","data":"x"})"), "");  // unsigned: ignored
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(run(R"({"action":"something_new"})"), "");
  EXPECT_EQ(notifications, 1);
  settle();
  for (const auto& ack : cmsMqtt().actions(code_, "content_synced"))  // only settle markers
    EXPECT_EQ(ack.json().value("received_action", ""), "remove_content");
}

TEST_F(DispatchTest, RemovalsAreAcknowledgedAndTwoOfThemAskForContent) {
  const std::vector<std::string> removals = {"remove_content", "remove_composition", "remove_web_app_instance",
                                             "remove_campaign", "remove_playlist"};
  const auto before = model().lastContentRequest;
  for (const auto& action : removals) {
    EXPECT_EQ(run(json{{"action", action}, {"sync_id", action}}.dump()), "");
    json ack = ackFor(action);
    EXPECT_EQ(ack, (json{{"action", "content_synced"}, {"status", "ok"}, {"received_action", action},
                         {"sync_id", action}, {"sender", "Linux"}}));
  }
  EXPECT_GE(model().lastContentRequest, before);
  auto logs = playerLogs("info");
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "Remove Campaign"), 1);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "Remove Playlist"), 1);
  auto requests = cmsMqtt().actions(code_, "request_playback");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json(), (json{{"action", "request_playback"}, {"sender", "linux"}}));
  EXPECT_FALSE(requests[0].retained);
}

TEST_F(DispatchTest, FailingBranchesAreAcknowledgedWithTheirError) {
  // Refused content is answered and logged, not passed on as a failure; nothing of it is stored.
  EXPECT_EQ(run(R"({"action":"publish_campaign","sync_id":7,"data":{"playerCampaigns":[{"campaign_name":5}]}})"), "");
  json ack = ackFor(7);
  EXPECT_EQ(ack.value("status", ""), "error");
  EXPECT_EQ(ack.value("error", "").rfind("failed to apply publish_campaign: ", 0), 0u) << ack.dump();
  EXPECT_FALSE(model().campaigns);
  EXPECT_FALSE(lv::Preferences::instance().containsKey("jsonObj"));
  EXPECT_TRUE(runLoopUntil([] {
    return lv::readFileText(lv::debugLogPath()).value_or("").find("publish_campaign not taken in: ") != std::string::npos;
  }));

  EXPECT_NE(run(R"({"action":"publish_interactivity","sync_id":"bad","data":{"interactivity":5}})"), "");
  EXPECT_EQ(ackFor("bad").value("error", ""), "failed to apply publish_interactivity: interactivity list is not a list");
  // A refused list is not pending: nothing acknowledges it "ok" later.
  EXPECT_FALSE(model().pendingTriggers);
  EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_pending_triggers"));

  // A playlist message that does not parse gets no acknowledgement at all.
  EXPECT_EQ(run(R"({"action":"publish_playlist","sync_id":"pl","data":{}})"), "");
  settle();
  EXPECT_TRUE(acksFor("pl").empty());
}

TEST_F(DispatchTest, InteractivityIsAcknowledgedOnceItsTriggersAreInForce) {
  json message = {{"action", "create_interactivity"},
                  {"sync_id", "i1"},
                  {"data", {{"interactivity", {{{"id", "t1"}, {"triggers", {{{"trigger_type", "play"}}}}}}}}}};
  EXPECT_EQ(run(message.dump()), "");
  EXPECT_EQ(ackFor("i1").value("status", ""), "ok");
  EXPECT_FALSE(model().pendingTriggers);
  EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_pending_triggers"));
  EXPECT_EQ(lv::LinuxInteractivity::instance().items().size(), 1u);
  EXPECT_EQ(model().interactivityGeneration, 1);
  // Without data the list is empty.
  EXPECT_EQ(run(R"({"action":"publish_interactivity","sync_id":"i2"})"), "");
  EXPECT_EQ(ackFor("i2").value("status", ""), "ok");
  EXPECT_TRUE(lv::LinuxInteractivity::instance().items().empty());
}

TEST_F(DispatchTest, GroupedAcknowledgementsShareOneErrorText) {
  for (const char* id : {"g1", "g2", "other"}) {
    lv::MqttViewModel::PendingContentAck entry;
    entry.request = {{"action", "publish_campaign"}, {"sync_id", id}};
    entry.generation = std::string(id) == "other" ? 8 : 7;
    model().pendingContentAcks.push_back(entry);
  }
  model()._flushContentSyncAcks({"first", "second", "third"}, 7);
  EXPECT_EQ(ackFor("g1").value("error", ""), "first (+2 more)");
  EXPECT_EQ(ackFor("g2").value("error", ""), "first (+2 more)");
  ASSERT_EQ(model().pendingContentAcks.size(), 1u);
  model()._flushContentSyncAcks({std::string(600, 'x')});
  EXPECT_EQ(ackFor("other").value("error", ""), std::string(500, 'x'));
  EXPECT_TRUE(model().pendingContentAcks.empty());
  model()._sendContentSynced(json{{"action", "publish_playlist"}, {"sync_id", nullptr}}, std::nullopt, true);
  settle();
  auto all = cmsMqtt().actions(code_, "content_synced");
  bool heldWithoutSyncId = false;
  for (const auto& m : all) {
    json j = m.json();
    if (j.value("status", "") == "held")
      heldWithoutSyncId = j == json{{"action", "content_synced"}, {"status", "held"},
                                    {"received_action", "publish_playlist"}, {"sender", "Linux"}};
  }
  EXPECT_TRUE(heldWithoutSyncId);
}

TEST_F(DispatchTest, ACampaignWithoutMediaIsAcknowledgedAtOnceAndLeavesTheStateAlone) {
  model().setState(MqttState::noInternet);
  EXPECT_EQ(run(campaignMessage({campaign("c", {zone(1, {})})}, "none").dump()), "");
  EXPECT_EQ(model().state, MqttState::noInternet);
  EXPECT_EQ(ackFor("none").value("status", ""), "ok");
  EXPECT_EQ(restarts_, 1);
  settle();
  auto logs = playerLogs("info");
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "Download Campaign"), 0);
}

}  // namespace
