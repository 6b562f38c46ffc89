// Content messages that arrive while a download run is going: each is acknowledged with the
// outcome of its own media, and the newest content ends on screen.
#include "core/paths.hpp"
#include "intake/intake_fixture.hpp"
#include "models/compaign_model.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_configuration.hpp"
#include "support/tls_server.hpp"

using namespace lvtest;
using namespace lvtest::content;
using lv::json;
using lv::MqttState;

namespace {

class ConcurrentContentTest : public IntakeTest {
 protected:
  json oneZone(const std::string& id, std::vector<json> items, const std::string& syncId) {
    return campaignMessage({campaign(id, {zone(1, std::move(items))})}, syncId);
  }
};

TEST_F(ConcurrentContentTest, MessagesDuringARunAreAcknowledgedWithTheirOwnOutcome) {
  std::string slow = media("slow.jpg", lvtest::patternBytes(1, 4000)) + "?delay_ms=1500";
  deliver(oneZone("a", {item("slow", "image", slow), item("gone", "image", cms().mediaUrl("missing.png"))}, "A"));
  ASSERT_TRUE(waitForState(MqttState::downloading));
  // Two newer messages while A's media are still on their way.
  deliver(oneZone("b", {item("b1", "image", media("b1.png", "b1"))}, "B"));
  deliver(oneZone("c", {item("c1", "image", media("c1.png", "c1")), item("c2", "video", media("c2.mp4", "c2"))}, "C"));

  // B was replaced by C before anything of it was fetched.
  json b = ackFor("B");
  EXPECT_EQ(b.value("status", ""), "error");
  EXPECT_EQ(b.value("error", ""), "superseded by newer content before its media were downloaded");
  EXPECT_TRUE(acksFor("A").empty());

  json a = ackFor("A");
  EXPECT_EQ(a.value("error", ""), "download failed: missing.png (Bad state: Media HTTP 404)");
  json c = ackFor("C");
  EXPECT_EQ(c.value("status", ""), "ok") << c.dump();
  EXPECT_EQ(cms().media().completedDownloads("b1.png"), 0);
  EXPECT_EQ(cms().media().completedDownloads("c1.png"), 1);

  ASSERT_TRUE(waitForState(MqttState::campaignScreen));
  const auto& shown = *model().campaigns->data->playerCampaigns;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->campaign_id, "c");
  for (const auto& i : *shown[0]->zones->at(0)->mediaItems) EXPECT_EQ(lv::parentDir(*i->mediaUrl), cacheDir());
  // A's file is no longer used by anything on hand.
  std::set<std::string> expected;
  for (const char* name : {"c1.png", "c2.mp4"}) {
    std::string file = lv::LinuxAssetCache::fileName(cms().mediaUrl(name));
    expected.insert({file, file + ".json"});
  }
  EXPECT_TRUE(runLoopUntil([&] { return cacheFiles() == expected; }));
}

// A campaign without a sync id is still downloading when a content message cut off mid-text
// comes, also without one. Sees the cut one answered "error" at once and the campaign answered
// "ok" once its download ends: each message its own answer, once.
TEST_F(ConcurrentContentTest, AMessageCutOffMidTextIsAnsweredOnItsOwnBesideASlowCampaign) {
  json slow = oneZone("a", {item("slow", "image", media("slow-a.jpg", lvtest::patternBytes(2, 4000)) + "?delay_ms=3000")}, "A");
  slow.erase("sync_id");
  deliver(slow);
  ASSERT_TRUE(waitForState(MqttState::downloading));
  json next = oneZone("b", {item("b1", "image", media("b1.png", "b1"))}, "B");
  next.erase("sync_id");
  const std::string text = next.dump();
  cmsMqtt().publish(code_, text.substr(0, text.size() / 2));

  ASSERT_TRUE(runLoopUntil([&] { return acksFor(json()).size() >= 2; }, 20000))
      << "answers without a sync id: " << acksFor(json()).size();
  settle();
  const std::vector<json> acks = acksFor(json());
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].value("status", ""), "error") << acks[0].dump();
  EXPECT_EQ(acks[0].value("error", "").rfind("failed to apply publish_campaign: ", 0), 0u) << acks[0].dump();
  EXPECT_EQ(acks[1].value("status", ""), "ok") << acks[1].dump();
  EXPECT_EQ(model().campaigns->data->playerCampaigns->at(0)->campaign_id, "a");
  EXPECT_EQ(cms().media().completedDownloads("slow-a.jpg"), 1);
}

TEST_F(ConcurrentContentTest, AMessageWithoutMediaIsAcknowledgedAtOnceWhileTheRunGoesOn) {
  std::string slow = media("slow.jpg", "slow") + "?delay_ms=1500";
  deliver(oneZone("a", {item("slow", "image", slow)}, "A"));
  ASSERT_TRUE(waitForState(MqttState::downloading));
  deliver(oneZone("w", {item("web", "web_app_instance", "https://apps.example.test/x")}, "W"));
  deliver(campaignMessage({campaign("empty", {zone(1, {})})}, "E"));
  EXPECT_EQ(ackFor("E").value("status", ""), "ok");
  EXPECT_EQ(ackFor("W").value("error", ""), "superseded by newer content before its media were downloaded");
  EXPECT_TRUE(acksFor("A").empty());
  EXPECT_EQ(model().state, MqttState::downloading);
  EXPECT_EQ(ackFor("A").value("status", ""), "ok");
  // The run's end state is decided on the content now on hand.
  EXPECT_TRUE(waitForState(MqttState::campaignScreen));
  EXPECT_EQ(model().campaigns->data->playerCampaigns->at(0)->campaign_id, "empty");
  EXPECT_EQ(cms().media().completedDownloads("slow.jpg"), 1);
}

TEST_F(ConcurrentContentTest, ReachabilityReportsDuringASlowDownloadKeepTheDownloadedMedia) {
  std::string slow = media("slow.jpg", lvtest::patternBytes(3, 6000)) + "?delay_ms=1500";
  std::string fast = media("fast.png", "fast");
  deliver(oneZone("a", {item("slow", "image", slow), item("fast", "image", fast)}, "A"));
  ASSERT_TRUE(waitForState(MqttState::downloading));
  // The network drops and comes back while the first file is still on its way.
  lv::launch(model()._handleConnectivityChange(false));
  pumpLoop(100);
  lv::launch(model()._handleConnectivityChange(true));

  EXPECT_EQ(ackFor("A").value("status", ""), "ok");
  ASSERT_TRUE(waitForState(MqttState::campaignScreen));
  const auto& items = *model().campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems;
  ASSERT_EQ(items.size(), 2u);
  std::set<std::string> expected;
  for (const auto& i : items) {
    ASSERT_EQ(lv::parentDir(*i->mediaUrl), cacheDir()) << *i->mediaUrl;
    std::string file = lv::baseName(*i->mediaUrl);
    expected.insert({file, file + ".json"});
  }
  // The clean-up after the run has had its turn and left the files that play.
  settle();
  pumpLoop(200);
  EXPECT_TRUE(runLoopUntil([&] { return cacheFiles() == expected; }));
  for (const auto& i : items) EXPECT_TRUE(lv::fileExists(*i->mediaUrl)) << *i->mediaUrl;
  EXPECT_EQ(cms().media().completedDownloads("slow.jpg"), 1);
}

TEST_F(ConcurrentContentTest, ContentIsTakenInInArrivalOrderEvenWhenTheDownloadPolicyAnswersLate) {
  // The first message's policy check is the slow one: a route check through a fake `ip`.
  FakePrograms fakes;
  fakes.add("ip", "sleep 1; echo '1.1.1.1 via 10.0.0.1 dev wlan0 src 10.0.0.2'");
  fakes.add("nmcli", "echo wifi");
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values["content_update_interval"] = {{"download_restrictions", "wifi"}};
  auto first = deliver(oneZone("old", {item("o", "image", media("o.png", "o"))}, "old"));
  configuration.values = lv::ordered_json::object();
  auto second = deliver(oneZone("new", {item("n", "image", media("n.png", "n"))}, "new"));
  EXPECT_EQ(ackFor("old").value("status", ""), "ok");
  EXPECT_EQ(ackFor("new").value("status", ""), "ok");
  ASSERT_TRUE(waitForState(MqttState::campaignScreen));
  EXPECT_EQ(model().campaigns->data->playerCampaigns->at(0)->campaign_id, "new");
  auto acks = cmsMqtt().actions(code_, "content_synced");
  ASSERT_GE(acks.size(), 2u);
  EXPECT_EQ(acks[acks.size() - 2].json().value("sync_id", ""), "old");
}

}  // namespace
