// A command message of tens of megabytes through the broker is read and handled, and the
// messages after it are still answered in turn; a large content message is taken in as a small
// one is, in its turn. (How long they hold the main loop up is measured by
// bench/large_message_loop_gap.)
#include <string>

#include "intake/intake_fixture.hpp"
#include "core/json_decoding.hpp"
#include "core/paths.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "platform/preferences.hpp"

using namespace lvtest;
using lv::json;

namespace {

// {"action":...,"data":{"rows":[{"n":0},{"n":1},...]}} of at least `bytes` bytes: one list of
// small objects, the shape that costs a reader the most per byte.
std::string messageOfManyObjects(const std::string& head, size_t bytes) {
  std::string text = head + R"(,"data":{"rows":[)";
  text.reserve(bytes + 64);
  for (int n = 0; text.size() < bytes; ++n) text += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
  return text + "]}}";
}

// A campaign of one zone of `items` text items: shown without download, so it is answered as
// soon as it is taken in.
json campaignOfTextItems(const std::string& syncId, int items, json campaignFields = json::object()) {
  std::vector<json> texts;
  for (int n = 0; n < items; ++n)
    texts.push_back(content::item(syncId + "-" + std::to_string(n), "text", "Line " + std::to_string(n)));
  json campaign = content::campaign("c-" + syncId, {content::zone(1, texts)});
  campaign.update(campaignFields);
  return content::campaignMessage({campaign}, syncId);
}

class LargeMessageTest : public IntakeTest {};

TEST_F(LargeMessageTest, FortyMegabytesOfSmallObjectsAreReadAndTheMessagesAfterThemAnswered) {
  // Read in one pass, off the main loop; a reader that walks the list again after each of its
  // 900,000 objects takes many minutes.
  cmsMqtt().publish(code_, messageOfManyObjects(R"({"action":"survey_results")", 40u << 20));
  cmsMqtt().publishCommand(code_, json{{"action", "remove_content"}, {"sync_id", "after-large"}});
  EXPECT_EQ(ackFor("after-large", 60000).value("status", ""), "ok");
}

TEST_F(LargeMessageTest, ALargeCampaignAndASmallOneBehindItInOneTurnAreTakenInInOrderAndEachAnswered) {
  // The first is read off the main loop (about 2 MiB), the second at once: the second still
  // waits for the first to be taken in, and is the content in force at the end.
  json large = campaignOfTextItems("large-first", 20000);
  ASSERT_GT(large.dump().size(), 1u << 20);
  lv::Future<void> first = deliver(large);
  lv::Future<void> second = deliver(campaignOfTextItems("small-second", 2));
  EXPECT_EQ(ackFor("small-second").value("status", ""), "ok");
  EXPECT_EQ(ackFor("large-first").value("status", ""), "ok");
  EXPECT_TRUE(first.isDone() && second.isDone());

  std::vector<std::string> order;
  for (const auto& m : cmsMqtt().actions(code_, "content_synced")) order.push_back(m.json().value("sync_id", ""));
  EXPECT_EQ(order, (std::vector<std::string>{"large-first", "small-second"}));
  EXPECT_EQ(model().storedMessage.value("sync_id", ""), "small-second");
  auto stored = lv::Preferences::instance().getString("jsonObj");
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::parse(*stored).value("sync_id", ""), "small-second");
  ASSERT_TRUE(model().campaigns && model().campaigns->data && model().campaigns->data->playerCampaigns);
  const lv::CampaignList& shown = *model().campaigns->data->playerCampaigns;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->campaign_id.value_or(""), "c-small-second");
}

TEST_F(LargeMessageTest, ACampaignTheModelRefusesIsAnsweredAlikeWhetherReadOnOrOffTheMainLoop) {
  // "is_paused" as a text: the model refuses the message. Answered "error" with the model's
  // reason, the same for a short message and for one read on a worker; the campaign taken in
  // before it stays the stored content, on disk and after a restart.
  cmsMqtt().publishCampaign(code_, campaignOfTextItems("good-before", 1));
  ASSERT_EQ(ackFor("good-before").value("status", ""), "ok");
  const json refused = {{"is_paused", "false"}};
  struct Case {
    const char* syncId;
    int items;
  };
  std::string errors[2];
  const Case cases[] = {{"refused-small", 1}, {"refused-large", 20000}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].syncId);
    cmsMqtt().publishCampaign(code_, campaignOfTextItems(cases[i].syncId, cases[i].items, refused));
    json ack = ackFor(cases[i].syncId);
    EXPECT_EQ(ack.value("status", ""), "error");
    errors[i] = ack.value("error", "");
    EXPECT_EQ(errors[i].rfind("failed to apply publish_campaign: ", 0), 0u) << errors[i];
    auto stored = lv::Preferences::instance().getString("jsonObj");
    ASSERT_TRUE(stored);
    EXPECT_EQ(json::parse(*stored).value("sync_id", ""), "good-before");
    EXPECT_EQ(model().storedMessage.value("sync_id", ""), "good-before");
  }
  EXPECT_EQ(errors[0], errors[1]);
  restartPlayer();
  EXPECT_TRUE(runLoopUntil([&] { return model().storedMessage.value("sync_id", "") == "good-before"; }));
  // The player goes on taking content in.
  cmsMqtt().publishCampaign(code_, campaignOfTextItems("after-refused", 1));
  EXPECT_EQ(ackFor("after-refused").value("status", ""), "ok");
}

TEST_F(LargeMessageTest, AMessageWhoseStoredTextWouldBeLongerThanTheStoreReadsIsRefusedAndTheLastContentKept) {
  // Read within the bound of a message, yet longer than that once written out again (each 1e14
  // is written as 100000000000000.0): it could never be read back, so it is refused with the
  // reason, and the content taken in before it stays.
  cmsMqtt().publishCampaign(code_, campaignOfTextItems("kept", 1));
  ASSERT_EQ(ackFor("kept").value("status", ""), "ok");
  std::string numbers;
  numbers.reserve(20u << 20);
  for (std::size_t n = 0; n < lv::kJsonTextLimit / 17; ++n) numbers += n ? ",1e14" : "1e14";
  json message = campaignOfTextItems("too-long", 1);
  std::string text = message.dump();
  text.insert(text.size() - 1, ",\"numbers\":[" + numbers + "]");
  ASSERT_LT(text.size(), lv::kJsonTextLimit);
  cmsMqtt().publish(code_, text);
  json ack = ackFor("too-long", 60000);
  EXPECT_EQ(ack.value("status", ""), "error");
  EXPECT_NE(ack.value("error", "").find("too large to store"), std::string::npos) << ack.dump();
  EXPECT_EQ(model().storedMessage.value("sync_id", ""), "kept");
  auto stored = lv::Preferences::instance().getString("jsonObj");
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::parse(*stored).value("sync_id", ""), "kept");
}

TEST_F(LargeMessageTest, ACampaignWithACompositionIsTakenInAlikeWhetherReadOnOrOffTheMainLoop) {
  // A standalone composition beside the player's campaign: registered and added to the rotation
  // the same way for a short message and for one read on a worker; the stored payload is the
  // stored message's own text.
  struct Case {
    const char* syncId;
    int items;
  };
  const Case cases[] = {{"composed-small", 1}, {"composed-large", 20000}};
  std::vector<std::string> shownIds[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].syncId);
    json message = campaignOfTextItems(cases[i].syncId, cases[i].items);
    json composition = content::campaign(std::string("composition_") + cases[i].syncId,
                                         {content::zone(1, {content::item("layer", "text", "Layer")})});
    composition["playback_type"] = "composition";
    composition["campaign_name"] = "Lobby";
    message["data"]["compositions"] = json::array({composition});
    cmsMqtt().publishCampaign(code_, message);
    EXPECT_EQ(ackFor(cases[i].syncId).value("status", ""), "ok");

    ASSERT_TRUE(model().campaigns && model().campaigns->data && model().campaigns->data->playerCampaigns);
    for (const auto& c : *model().campaigns->data->playerCampaigns) shownIds[i].push_back(c->campaign_id.value_or(""));
    ASSERT_EQ(shownIds[i].size(), 2u);
    EXPECT_EQ(shownIds[i][1], std::string("composition_") + cases[i].syncId);
    ASSERT_EQ(lv::globalCompositionCampaigns().size(), 1u);
    EXPECT_EQ(lv::globalCompositionCampaigns()[0]->campaign_id, shownIds[i][1]);

    lv::Preferences& store = lv::Preferences::instance();
    EXPECT_TRUE(store.holdSameValue("last_publish_campaign_payload", "jsonObj"));
    store.flush();
    auto onDisk = lv::readFileText(store.filePath());
    ASSERT_TRUE(onDisk);
    // One text under both keys: the same stored form (a long one names one file of its own).
    json file = json::parse(*onDisk);
    EXPECT_EQ(file["last_publish_campaign_payload"], file["jsonObj"]);
    lv::Preferences::resetForTests();  // read back as a new process does
    auto payload = store.getString("last_publish_campaign_payload");
    ASSERT_TRUE(payload);
    EXPECT_EQ(json::parse(*payload).value("sync_id", ""), cases[i].syncId);
    EXPECT_EQ(payload, store.getString("jsonObj"));
  }
}

}  // namespace
