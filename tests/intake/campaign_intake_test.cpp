// publish_campaign from the CMS to files on disk: collection through compositions and nested
// campaigns, one download per file, rewritten URLs, acknowledgements, re-sends, held content
// and the cache keeping only what the content on hand uses.
#include <fstream>

#include "core/paths.hpp"
#include "intake/intake_fixture.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "platform/preferences.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_configuration.hpp"
#include "support/tls_server.hpp"

using namespace lvtest;
using namespace lvtest::content;
using lv::json;
using lv::MqttState;

namespace {

// Every item of the campaign list at any depth, by id.
void itemsById(const std::optional<lv::ZoneList>& zones, std::map<std::string, lv::MediaItemPtr>& out) {
  if (!zones) return;
  for (const auto& z : *zones)
    if (z->mediaItems)
      for (const auto& i : *z->mediaItems) {
        if (i->id) out[*i->id] = i;
        itemsById(i->zones, out);
      }
}

std::map<std::string, lv::MediaItemPtr> itemsOf(const lv::MqttViewModel& model) {
  std::map<std::string, lv::MediaItemPtr> out;
  for (const auto& c : *model.campaigns->data->playerCampaigns) itemsById(c->zones, out);
  return out;
}

class CampaignIntakeTest : public IntakeTest {
 protected:
  std::map<std::string, std::string> bytes;  // media name -> content
  std::string url(const std::string& name) {
    if (!bytes.count(name)) bytes[name] = lvtest::patternBytes(static_cast<long long>(bytes.size()) * 7919, 20000 + bytes.size() * 1000);
    return media(name, bytes[name]);
  }

  // Images, a video used twice, a sticker, an advertising item, a composition holding a nested
  // composition, a nested campaign, and media that are shown without download.
  json richCampaign(const std::string& syncId) {
    json sticker = item("sticker-1", "sticker", url("logo.svg"), {{"remoteSrc", url("logo.svg")}, {"kind", "sticker"}});
    json ad = item("ad-1", "video", url("ad.mp4"), {{"slot_timeline_id", "slot-9"}});
    json inner = nested("comp-inner", "composition",
                        {zone(1, {item("clip-again", "video", url("clip.mp4")), item("c-webp", "image", url("c.webp"))})});
    json outer = nested("comp-outer", "composition", {zone(1, {item("b-jpg", "image", url("b.jpg")), inner})});
    json nestedCampaign = nested("camp-nested", "campaign", {zone(1, {item("d-gif", "image", url("d.gif"))})});
    json shown = zone(4, {item("web", "web_app_instance", "https://apps.example.test/menu"),
                          item("html", "text/html", "https://apps.example.test/page.html"),
                          item("txt", "text", "Welcome"),
                          item("svg", "image", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")});
    return campaignMessage({campaign("c1", {zone(1, {item("clip", "video", url("clip.mp4")), item("a-png", "image", url("a.png"))}),
                                            zone(2, {outer, nestedCampaign}), zone(3, {sticker, ad}), shown})},
                           syncId);
  }
};

TEST_F(CampaignIntakeTest, PublishedCampaignIsDownloadedOnceRewrittenAndAcknowledged) {
  json message = richCampaign("sync-1");
  cmsMqtt().publishCampaign(code_, message);
  json ack = ackFor("sync-1");
  EXPECT_EQ(ack, (json{{"action", "content_synced"}, {"status", "ok"}, {"received_action", "publish_campaign"},
                       {"sync_id", "sync-1"}, {"sender", "Linux"}}));
  EXPECT_EQ(model().state, MqttState::campaignScreen);
  EXPECT_EQ(restarts_, 1);

  for (const auto& [name, content] : bytes) EXPECT_EQ(cms().media().completedDownloads(name), 1) << name;
  auto items = itemsOf(model());
  for (const char* id : {"clip", "a-png", "b-jpg", "clip-again", "c-webp", "d-gif", "sticker-1", "ad-1"}) {
    ASSERT_TRUE(items.count(id)) << id;
    const std::string local = items[id]->mediaUrl.value_or("");
    EXPECT_EQ(lv::parentDir(local), cacheDir()) << id;
    EXPECT_TRUE(lv::fileExists(local)) << id;
  }
  EXPECT_EQ(lv::readFileText(*items["b-jpg"]->mediaUrl), bytes["b.jpg"]);
  EXPECT_EQ(items["clip"]->mediaUrl, items["clip-again"]->mediaUrl);
  EXPECT_EQ(items["sticker-1"]->settings->remoteSrc, items["sticker-1"]->mediaUrl);
  EXPECT_EQ(items["ad-1"]->settings->creative_url, cms().mediaUrl("ad.mp4"));
  // Compositions themselves and media shown as they are keep their values.
  EXPECT_EQ(items["web"]->mediaUrl, "https://apps.example.test/menu");
  EXPECT_EQ(items["html"]->mediaUrl, "https://apps.example.test/page.html");
  EXPECT_EQ(items["txt"]->mediaUrl, "Welcome");
  EXPECT_FALSE(items["comp-outer"]->mediaUrl.has_value() && lv::parentDir(*items["comp-outer"]->mediaUrl) == cacheDir());
  EXPECT_EQ(cacheFiles().size(), 2 * bytes.size());  // data file and sidecar per URL

  auto stored = lv::parseJson(lv::Preferences::instance().getString("jsonObj").value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["_linux_cache_revision"], model().cacheRevision);
  EXPECT_EQ(lv::Preferences::instance().getString("last_publish_campaign_payload"), stored->dump());
  settle();
  auto logs = playerLogs("info");
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Publish Campaign"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Download Campaign"), logs.end());

  // The same content re-sent changes nothing and is not acknowledged.
  json resend = richCampaign("sync-2");
  resend["resend"] = true;
  cmsMqtt().publishCampaign(code_, resend);
  settle();
  EXPECT_TRUE(acksFor("sync-2").empty());
  EXPECT_EQ(restarts_, 1);
  for (const auto& [name, content] : bytes) EXPECT_EQ(cms().media().completedDownloads(name), 1) << name;

  // Without the mark it goes through the whole intake again and still leaves one copy per file.
  cmsMqtt().publishCampaign(code_, richCampaign("sync-3"));
  EXPECT_EQ(ackFor("sync-3").value("status", ""), "ok");
  EXPECT_EQ(restarts_, 2);
  EXPECT_EQ(cacheFiles().size(), 2 * bytes.size());
}

TEST_F(CampaignIntakeTest, RepublishingLeavesOneCopyPerFileAndDropsFilesNoLongerUsed) {
  const int publishes = 100;
  for (int publish = 0; publish < publishes; ++publish) {
    std::string id = "again-" + std::to_string(publish);
    deliver(campaignMessage({campaign("c1", {zone(1, {item("a", "image", url("a.png")), item("v", "video", url("v.mp4"))})})}, id));
    ASSERT_EQ(ackFor(id).value("status", ""), "ok") << publish;
  }
  ASSERT_TRUE(runLoopUntil([&] { return cacheFiles().size() == 4; }));
  EXPECT_EQ(cms().media().completedDownloads("a.png"), publishes);  // every publish carries a fresh revision

  deliver(campaignMessage({campaign("c2", {zone(1, {item("v", "video", url("v.mp4")), item("n", "image", url("new.jpg"))})})}, "other"));
  EXPECT_EQ(ackFor("other").value("status", ""), "ok");
  std::set<std::string> expected;
  for (const char* name : {"v.mp4", "new.jpg"}) {
    std::string file = lv::LinuxAssetCache::fileName(cms().mediaUrl(name));
    expected.insert({file, file + ".json"});
  }
  EXPECT_TRUE(runLoopUntil([&] { return cacheFiles() == expected; }));
}

TEST_F(CampaignIntakeTest, HeldByTheDownloadPolicyAndPlayedOnceItAllows) {
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values["content_update_interval"] = {{"data_saving_mode", true}};
  json first = campaignMessage({campaign("c1", {zone(1, {item("a", "image", url("a.png"))})})}, "held-1");
  cmsMqtt().publishCampaign(code_, first);
  EXPECT_EQ(ackFor("held-1"), (json{{"action", "content_synced"}, {"status", "held"}, {"received_action", "publish_campaign"},
                                    {"sync_id", "held-1"}, {"sender", "Linux"}}));
  ASSERT_TRUE(model().deferredContent);
  EXPECT_EQ((*model().deferredContent)["sync_id"], "held-1");
  EXPECT_FALSE(model().deferredContent->contains("_linux_cache_revision"));
  EXPECT_TRUE(lv::Preferences::instance().containsKey("linux_deferred_content"));
  EXPECT_FALSE(model().campaigns);
  EXPECT_EQ(cms().media().completedDownloads("a.png"), 0);
  EXPECT_EQ(settingsLogs_.back(), (std::pair<std::string, std::string>{"Content update waiting for download policy", "info"}));

  // A newer held message replaces the older one.
  json second = campaignMessage({campaign("c2", {zone(1, {item("b", "image", url("b.png"))})})}, "held-2");
  cmsMqtt().publishCampaign(code_, second);
  EXPECT_EQ(ackFor("held-2").value("status", ""), "held");
  EXPECT_EQ((*model().deferredContent)["sync_id"], "held-2");

  // Once the policy allows, the replay of device management plays it.
  configuration.values = lv::ordered_json::object();
  json replay = *model().deferredContent;
  model().deferredContent.reset();
  auto replayed = deliver(replay);
  ASSERT_TRUE(runLoopUntil([&] { return acksFor("held-2").size() == 2; }));
  EXPECT_FALSE(replayed.failed());
  EXPECT_EQ(acksFor("held-2").back().value("status", ""), "ok");
  EXPECT_EQ(model().state, MqttState::campaignScreen);
  EXPECT_EQ(cms().media().completedDownloads("b.png"), 1);
  EXPECT_EQ(cms().media().completedDownloads("a.png"), 0);

  // Content accepted after a held message drops the held one, so it never replays over it.
  configuration.values["content_update_interval"] = {{"data_saving_mode", true}};
  cmsMqtt().publishCampaign(code_, first);
  EXPECT_EQ(acksFor("held-1").size(), 1u);
  ASSERT_TRUE(runLoopUntil([&] { return acksFor("held-1").size() == 2; }));
  configuration.values = lv::ordered_json::object();
  cmsMqtt().publishCampaign(code_, campaignMessage({campaign("c3", {zone(1, {item("b", "image", url("b.png"))})})}, "newest"));
  EXPECT_EQ(ackFor("newest").value("status", ""), "ok");
  EXPECT_FALSE(model().deferredContent);
  EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_deferred_content"));
}

TEST_F(CampaignIntakeTest, ATamperedCopyIsFetchedAgainWhenStoredContentIsDownloadedAgain) {
  deliver(campaignMessage({campaign("c1", {zone(1, {item("a", "image", url("a.png")), item("b", "image", url("b.png"))})})}, "s1"));
  ASSERT_EQ(ackFor("s1").value("status", ""), "ok");
  std::string tampered = *itemsOf(model())["a"]->mediaUrl;
  {
    std::fstream f(tampered, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x7f');
  }
  // As after a restart: the stored message parsed again, under its stored revision.
  json stored = json::parse(*lv::Preferences::instance().getString("jsonObj"));
  model().campaigns = lv::normalizeCampaignResponse(lv::campaignModelFromJson(stored.dump()), stored);
  model().cacheRevision = stored["_linux_cache_revision"];
  auto run = lv::launch(model()._startDownloadingForCampaign());
  ASSERT_TRUE(runLoopUntil([&] { return run.isDone(); }));
  EXPECT_EQ(model().state, MqttState::campaignScreen);
  EXPECT_EQ(cms().media().completedDownloads("a.png"), 2);
  EXPECT_EQ(cms().media().completedDownloads("b.png"), 1);
  EXPECT_EQ(lv::readFileText(tampered), bytes["a.png"]);
}

}  // namespace

// A campaign carries the tag "promo", and its one restriction asks for that tag; then a pairing
// answer (the 30-second refresh) gives the CMS's own tags, "lobby". Sees the player's tags be
// lobby and promo after the refresh, the CMS's be lobby, and the campaign's restriction pass.
TEST_F(CampaignIntakeTest, TagsThatACampaignCarriesOutlastThePairingRefresh) {
  json message = campaignMessage({campaign("tagged", {zone(1, {item("a", "image", url("tagged.png"))})})}, "tags");
  json& tagged = message["data"]["playerCampaigns"][0];
  tagged["player_tags"] = {"promo"};
  tagged["campaign_schedule"] = {{"always_play", false},
                                 {"restrictions", {{{"type", "player_tag"}, {"operator", "is"}, {"values", {"promo"}}}}}};
  deliver(message);
  EXPECT_EQ(ackFor("tags").value("status", ""), "ok");
  const auto& restrictions = *model().campaigns->data->playerCampaigns->at(0)->campaign_schedule->restrictions;
  EXPECT_TRUE(model().checkRestrictions(restrictions));

  model()._captureRestrictionContext(json{{"paired", true}, {"data", {{"tags", {"lobby"}}}}});
  EXPECT_EQ(model().playerTags, (std::vector<std::string>{"lobby", "promo"}));
  EXPECT_EQ(model().cmsTags, (std::vector<std::string>{"lobby"}));
  EXPECT_TRUE(model().checkRestrictions(restrictions)) << "the campaign's own tag went with the refresh";
}
