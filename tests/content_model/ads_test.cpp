// Advertising slots: recognition of advertising items and the merge of their fields from the
// several places where the CMS puts them.
#include "model_test_support.hpp"
#include "models/compaign_ads.hpp"

using namespace lv;
using cmtest::J;

TEST(AdRecognition, MediaTypesAndIds) {
  for (const char* t : {"AD_SLOT", "ad/video", "ad_banner", "ad", "Ad_One"}) EXPECT_TRUE(isAdMediaType(t)) << t;
  for (const char* t : {"adx", "ads", "video", ""}) EXPECT_FALSE(isAdMediaType(t)) << t;
  EXPECT_FALSE(isAdMediaType(std::nullopt));

  EXPECT_TRUE(idLooksLikeAdSlot("AdSlot-12"));
  EXPECT_TRUE(idLooksLikeAdSlot("zone_ad_slot_3"));
  EXPECT_FALSE(idLooksLikeAdSlot("adslot-12_creative"));
  EXPECT_TRUE(isAdPlaybackCreativeId("x_CREATIVE"));

  auto creative = cmtest::itemFrom(R"({"mediaType":"ad_slot","id":"adslot-12_creative"})");
  EXPECT_FALSE(MediaItemAdExtensions::isAd(*creative));
  EXPECT_FALSE(mediaItemIsAdSlot(*creative));
  auto byMetadata = cmtest::itemFrom(R"({"mediaType":"video","settings":{"slot_timeline_id":"t1"}})");
  EXPECT_TRUE(MediaItemAdExtensions::isAd(*byMetadata));
  auto emptyMetadata = cmtest::itemFrom(R"({"mediaType":"video","settings":{"slot_timeline_id":""}})");
  EXPECT_FALSE(MediaItemAdExtensions::isAd(*emptyMetadata));
  EXPECT_TRUE(mediaItemIsAdSlot(*cmtest::itemFrom(R"({"mediaType":"video","id":"AdSlot-1"})")));
}

TEST(AdMerge, PrecedenceOfSources) {
  auto item = cmtest::itemFrom(R"({"mediaType":"ad_slot","id":"s1","mediaUrl":"https://cdn/fallback.mp4",
      "settings":{"duration":10,"skip_playback":false},
      "creativeName":"top-level name","slotTimelineId":42,
      "ad":{"creative_name":"ad name","adCampaignId":"c-9","startDate":"2026-12-01","skipPlayback":true,
            "creativeUrl":"\"https://cdn/banner.png\","},
      "ad_slot":{"zoneName":"Lobby","duration":99,"schedule":{"rules":[{"max":1},5,{"max":2}]}},
      "proof_of_play":{"ad_zone_id":"z7"}})");
  const Settings& s = *item->settings;
  EXPECT_EQ(s.duration, 10);
  EXPECT_EQ(s.skip_playback, false);
  EXPECT_EQ(s.creative_name, "top-level name");
  EXPECT_EQ(s.slot_timeline_id, "42");
  EXPECT_EQ(s.ad_campaign_id, "c-9");
  EXPECT_EQ(s.start_date, "2026-12-01");
  EXPECT_EQ(s.zone_name, "Lobby");
  EXPECT_EQ(s.ad_zone_id, "z7");
  // The item's own mediaUrl is the first source of the creative URL.
  EXPECT_EQ(s.creative_url, "https://cdn/fallback.mp4");
  EXPECT_EQ(s.composition_campaign_id, std::nullopt);
  ASSERT_TRUE(item->adScheduleRules);
  EXPECT_EQ(item->adScheduleRules->size(), 2u);
}

TEST(AdMerge, WithoutSettingsAndOrdinaryItems) {
  auto slot = cmtest::itemFrom(R"({"mediaType":"video","id":"adslot-3","ad_slot":{"creative_url":"https://cdn/a.mp4",
      "skip_playback":true,"media_type":"video/mp4","content_id":"","contentId":"c5"}})");
  ASSERT_TRUE(slot->settings);
  EXPECT_EQ(slot->settings->skip_playback, false);  // the item itself gave false first
  EXPECT_EQ(slot->settings->creative_url, "https://cdn/a.mp4");
  EXPECT_EQ(slot->settings->creative_media_type, "video");  // the item's own "mediaType" comes first
  EXPECT_EQ(slot->settings->content_id, "c5");
  EXPECT_EQ(slot->settings->loop, false);

  // An ordinary item is not merged: its sub-objects are ignored.
  auto ordinary = cmtest::itemFrom(R"({"mediaType":"video","id":"v","ad":{"ad_campaign_id":"c"}})");
  EXPECT_FALSE(ordinary->settings);
  EXPECT_FALSE(ordinary->adScheduleRules);

  auto direct = Settings::mergeAdFields(J(R"({"settings":{"kind":"ad"},"kind":"other","rotation":"5"})"), nullptr);
  EXPECT_EQ(direct->kind, "ad");
  EXPECT_EQ(direct->rotation, 5);
  // A value already set is not read again, so a wrong kind under its key does not fail.
  auto kept = Settings::mergeAdFields(J(R"({"kind":5})"), std::make_shared<Settings>(Settings{.kind = "k"}));
  EXPECT_EQ(kept->kind, "k");
  EXPECT_THROW(Settings::mergeAdFields(J(R"({"kind":5})"), nullptr), ContentModelError);
}
