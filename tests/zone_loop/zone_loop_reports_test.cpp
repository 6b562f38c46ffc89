// What a zone loop hands to proof of play and advertising proof of play: content, start,
// whole seconds, reason, campaign and zone; nothing for signage while a kiosk campaign shows.
#include "zone_loop_fixture.hpp"

namespace zltest {
namespace {

class ZoneReportsTest : public ZoneLoopTest {
 protected:
  VideoPlaylistWidgetState& startZone(std::string zoneId, MediaItemList items, std::optional<std::string> campaignId) {
    VideoPlaylistWidget w{.zoneId = zoneId, .mediaItems = std::move(items), .campaignId = campaignId,
                          .identity = campaignId.value_or("") + "_" + zoneId};
    loop = std::make_unique<VideoPlaylistWidgetState>(std::move(w), env);
    loop->initState();
    return *loop;
  }
  long long startMs(const lv::PopPlay& p) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(p.startedAt - t0).count();
  }
};

TEST_F(ZoneReportsTest, EveryPlayOfAnItemIsReportedWithItsWholeSeconds) {
  start({item("a", {{"settings", {{"duration", 10}}}})});
  advance(10s + 500ms + 10s);
  ASSERT_EQ(popPlays.size(), 2u);
  for (const auto& p : popPlays) {
    EXPECT_EQ(p.contentId, "a");
    EXPECT_EQ(p.durationSec, 10);  // the 500 ms fade falls below the whole second
    EXPECT_EQ(p.status, "completed");
    EXPECT_EQ(p.reason, "scheduled");
    EXPECT_FALSE(p.userTouched);
    EXPECT_EQ(p.campaignId, "c1");
    EXPECT_EQ(p.zoneId, 3);
  }
  EXPECT_EQ(startMs(popPlays[0]), 0);  // the first report starts at the loop's creation
  EXPECT_EQ(startMs(popPlays[1]), 10000);
}

TEST_F(ZoneReportsTest, ItemsWithoutAnItemIdAreNotReportedButTheirTimeCounts) {
  lv::MediaItemPtr anonymous = item("x", {{"settings", {{"duration", 4}}}});
  anonymous->item_id.reset();
  start({anonymous, item("b", {{"settings", {{"duration", 6}}}})});
  advance(4s + 500ms + 6s);
  ASSERT_EQ(popPlays.size(), 1u);
  EXPECT_EQ(popPlays[0].contentId, "b");
  EXPECT_EQ(startMs(popPlays[0]), 4000);
  EXPECT_EQ(popPlays[0].durationSec, 6);
}

TEST_F(ZoneReportsTest, KioskCampaignsSilenceSignageButNotTriggerContent) {
  kioskShowing = true;
  start({item("a", {{"settings", {{"duration", 5}}}})});
  advance(5s);
  EXPECT_TRUE(popPlays.empty());

  startZone("trigger-0", {item("t", {{"settings", {{"duration", 5}}}}), adItem("tad", "https://cdn.example/t.mp4", 5)},
            "trigger:t1");
  advance(5s + 500ms + 5s);
  ASSERT_EQ(popPlays.size(), 2u);
  EXPECT_EQ(popPlays[0].contentId, "t");
  EXPECT_EQ(popPlays[0].reason, "interactivity");
  EXPECT_EQ(popPlays[0].campaignId, "trigger:t1");
  EXPECT_FALSE(popPlays[0].zoneId);
  ASSERT_EQ(adRequests.size(), 1u);
  EXPECT_EQ(adRequests[0].zone_id, 0);
  EXPECT_EQ(adRequests[0].campaign_id, "trigger:t1");
}

TEST_F(ZoneReportsTest, ReasonsFollowTheCampaign) {
  env->isOnDemandNow = [](const std::string& id) { return id == "od"; };
  start({item("a", {{"settings", {{"duration", 5}}}})}, std::nullopt, "od");
  advance(5s);
  startZone("4", {item("b", {{"settings", {{"duration", 5}}}})}, std::nullopt);
  advance(5s);
  ASSERT_EQ(popPlays.size(), 2u);
  EXPECT_EQ(popPlays[0].reason, "on_demand");
  EXPECT_EQ(popPlays[1].reason, "scheduled");
  EXPECT_FALSE(popPlays[1].campaignId);
  EXPECT_EQ(popPlays[1].zoneId, 4);
}

TEST_F(ZoneReportsTest, AdvertisingRequestsOfALayerZone) {
  lv::MediaItemPtr ad = adItem("ad1", "https://cdn.example/ad.mp4", 5);
  ad->settings->ad_campaign_id.reset();
  testing::internal::CaptureStdout();
  startZone("3.2", {ad}, "c9");
  advance(5s);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(popPlays.size(), 1u);
  EXPECT_FALSE(popPlays[0].zoneId);
  ASSERT_EQ(adRequests.size(), 1u);
  const lv::AdProofOfPlayRequest& r = adRequests[0];
  EXPECT_EQ(r.player_code, "ZL0001");
  EXPECT_EQ(r.campaign_id, "c9");
  EXPECT_EQ(r.zone_id, 2);
  EXPECT_EQ(r.status, "completed");
  EXPECT_EQ(r.completion_percent, 100);
  EXPECT_EQ(r.slot_timeline_id, "slot-ad1");
  EXPECT_EQ(r.creative_url, "https://cdn.example/ad.mp4");
  EXPECT_FALSE(r.error_message);
  EXPECT_NE(out.find("[AdPoP] Scheduling proof-of-play (status=completed) → zone=2, ad_campaign_id=(missing)"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace zltest
