// Messages of any shape through the broker are read in time close to their size and answered:
// an object of a million keys, tens of MiB under a known command, a text the decoder refuses;
// and the main loop keeps turning meanwhile and at the next start. (The figures are measured by
// bench/outside_shapes_loop_gap.)
#include <algorithm>
#include <string>

#include "core/paths.hpp"
#include "intake/intake_fixture.hpp"
#include "platform/preferences.hpp"
#include "services/player_attributes.hpp"
#include "support/bulk_json_texts.hpp"
#include "support/loop_gap_meter.hpp"

using namespace lvtest;
using lv::json;

namespace {

// A start does more than read the stored content, and on two busy processors it alone held the
// loop for over 3 s; reading a stored million keys with a search per key held it for minutes.
constexpr double kStartHeldUpMs = 30000;

// How long one copy of the value and its free take on this thread now, on this machine under its
// load of the moment. The handlers that held the loop up copied a large message twice (its data,
// then the object under it) and freed the copies there; the player's own longest gap is about
// half of one copy, on an idle machine as on a busy one.
double copyAndFreeMs(const json& value) {
  const gint64 start = g_get_monotonic_time();
  { const json copy = value; }
  return static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
}

// The message's text with `member` of the given text added to the object at `path`.
std::string withMember(json message, const json::json_pointer& path, const std::string& member,
                       const std::string& valueText) {
  message[path][member] = "@value@";
  std::string text = message.dump();
  const std::string mark = "\"@value@\"";
  return text.replace(text.find(mark), mark.size(), valueText);
}

// A campaign of one text item, shown without download.
json textCampaign(const std::string& syncId) {
  return content::campaignMessage(
      {content::campaign("c-" + syncId, {content::zone(1, {content::item(syncId + "-t", "text", "Line")})})}, syncId);
}

class OutsideShapesTest : public IntakeTest {};

TEST_F(OutsideShapesTest, ACampaignOfAMillionKeysIsAnsweredAndTheNextStartKeepsTheLoopTurning) {
  // One member the model does not know, an object of 1,000,000 small keys (about 14 MB).
  const std::string manyKeys =
      withMember(textCampaign("many-keys"), json::json_pointer("/data/playerCampaigns/0"), "notes", objectOfKeys(1000000));
  cmsMqtt().publish(code_, manyKeys);
  cmsMqtt().publishCampaign(code_, textCampaign("after-keys"));
  EXPECT_EQ(ackFor("many-keys", 120000).value("status", ""), "ok");
  EXPECT_EQ(ackFor("after-keys", 60000).value("status", ""), "ok");

  // Stored as the content in force, then read back by the next start.
  cmsMqtt().publish(code_, withMember(textCampaign("stored-keys"), json::json_pointer("/data/playerCampaigns/0"),
                                      "notes", objectOfKeys(1000000)));
  EXPECT_EQ(ackFor("stored-keys", 120000).value("status", ""), "ok");
  stopPlayer();
  lv::Preferences::resetForTests();
  {
    RunningGapMeter meter;
    startPlayer();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForState(lv::MqttState::campaignScreen, 120000));
    EXPECT_LT(meter.longestMs(), kStartHeldUpMs) << "the start held the main loop up";
  }
  EXPECT_EQ(model().storedMessage.value("sync_id", ""), "stored-keys");
  ASSERT_TRUE(model().campaigns && model().campaigns->data && model().campaigns->data->playerCampaigns);
  EXPECT_EQ((*model().campaigns->data->playerCampaigns)[0]->campaign_id.value_or(""), "c-stored-keys");
}

TEST_F(OutsideShapesTest, APublishCampaignTheDecoderRefusesIsAnsweredErrorWithItsSyncId) {
  const std::string head = R"({"action":"publish_campaign","sync_id":")";
  struct Case {
    std::string syncId;
    std::string rest;  // after the sync id
  } cases[] = {
      {"latin1", "\",\"data\":{\"message\":\"caf\xe9\"}}"},
      {"surrogate", R"(","data":{"message":"\ud800"}})"},
      {"nul", std::string("\",\"data\":{\"message\":\"a") + '\0' + "b\"}}"},
      {"huge-number", "\",\"data\":{\"n\":" + std::string(10u << 20, '7') + "}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncId);
    cmsMqtt().publish(code_, head + c.syncId + c.rest);
    json ack = ackFor(c.syncId, 60000);
    EXPECT_EQ(ack.value("status", ""), "error");
    EXPECT_EQ(ack.value("received_action", ""), "publish_campaign");
    EXPECT_EQ(ack.value("error", "").rfind("failed to apply publish_campaign: ", 0), 0u) << ack.dump();
  }
  // Nothing of them was stored or shown, and content still comes in.
  EXPECT_TRUE(model().storedMessage.empty());
  cmsMqtt().publishCampaign(code_, textCampaign("after-refused"));
  EXPECT_EQ(ackFor("after-refused").value("status", ""), "ok");
}

TEST_F(OutsideShapesTest, ThirtyMegabytesUnderEachKnownCommandAreHandledWhileTheLoopTurns) {
  const std::string bulk = listOfSmallObjects(30u << 20);
  struct Case {
    json message;
    const char* path;  // where the bulk goes
  } cases[] = {
      {{{"action", "proof_screenshot_schedule"}, {"data", {{"interval_minutes", 15}}}}, "/data"},
      {{{"action", "update_player_attributes"},
        {"data", {{"attrs", {{"big_message", {{"value", "kept"}, {"updated_at", "2030-01-01T00:00:00.000Z"}}}}}}}},
       "/data"},
      {{{"action", "action_setup_player"}, {"settings", {{"hide_no_campaign_messages", true}}}}, "/settings"},
      {{{"action", "create_interactivity"}, {"sync_id", "triggers-big"}, {"data", {{"interactivity", json::array()}}}},
       "/data"},
      {{{"action", "publish_player_plugins"}, {"data", {{"plugins", json::array()}}}}, "/data"},
      {{{"action", "capture_proof_screenshot"}, {"data", {{"request_id", "r1"}}}}, "/data"},
  };
  const json bulkValue = json::parse(bulk);
  const double copyBeforeMs = copyAndFreeMs(bulkValue);
  RunningGapMeter meter;
  for (const Case& c : cases) {
    const std::string action = c.message["action"];
    SCOPED_TRACE(action);
    cmsMqtt().publish(code_, withMember(c.message, json::json_pointer(c.path), "bulk", bulk));
    const std::string after = "after-" + action;
    cmsMqtt().publishCommand(code_, json{{"action", "remove_content"}, {"sync_id", after}});
    EXPECT_EQ(ackFor(after, 120000).value("status", ""), "ok");
  }
  const double heldUpMs = meter.longestMs();
  // Taken again after: the machine's load may have grown meanwhile.
  const double copyMs = std::max(copyBeforeMs, copyAndFreeMs(bulkValue));
  EXPECT_LT(heldUpMs, 2 * copyMs) << "a large command held the main loop up as long as two copies of it take, "
                                  << copyMs << " ms each";
  // Each was carried out.
  EXPECT_EQ(ackFor("triggers-big").value("status", ""), "ok");
  const lv::AttrValue* attribute = lv::PlayerAttributes::instance().find("big_message");
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(attribute->value, "kept");
  EXPECT_TRUE(lv::fileExists(lv::joinPath(lv::Paths::get().stateDir, "proof-screenshot-schedule.json")));
}

}  // namespace
