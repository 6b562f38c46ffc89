// Composition layouts: where the layout of an item stands, composition objects turned into
// zones, re-typing, composition ids and the composition field merge.
#include "model_test_support.hpp"

using namespace lv;
using cmtest::J;

namespace {
MediaItemPtr objectItem(const std::string& json, long long ordinal = 1) {
  return MediaItem::_mediaItemFromCompositionObject(J(json), ordinal);
}
}  // namespace

TEST(CompositionObjects, ZonesFromObjectsSkipNonObjects) {
  const ordered_json map = J(R"({"objects":[5,
      {"type":"text","x":"10","y":20.7,"width":100,"height":"wide","properties":{"text":"Hi"}},
      {"type":"video","id":"v9","properties":{"mediaUrl":"https://cdn/v.mp4"}}]})");
  auto zones = MediaItem::zonesFromCompositionMap(&map);
  ASSERT_TRUE(zones);
  ASSERT_EQ(zones->size(), 2u);
  const CampaignZone& first = *zones->at(0);
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 20);
  EXPECT_EQ(first.width, 100);
  EXPECT_EQ(first.height, std::nullopt);
  ASSERT_EQ(first.mediaItems->size(), 1u);
  EXPECT_EQ(first.mediaItems->at(0)->id, "composition_obj_1");
  EXPECT_EQ(zones->at(1)->id, 2);
  EXPECT_EQ(zones->at(1)->mediaItems->at(0)->id, "v9");

  ordered_json empty = J(R"({"objects":[]})");
  ordered_json onlyNumbers = J(R"({"objects":[1,"x"]})");
  EXPECT_FALSE(MediaItem::zonesFromCompositionMap(&empty));
  EXPECT_FALSE(MediaItem::zonesFromCompositionMap(&onlyNumbers));
  EXPECT_FALSE(MediaItem::zonesFromCompositionMap(nullptr));
}

TEST(CompositionObjects, KindsOfObjects) {
  auto text = objectItem(R"({"type":"TEXT","name":"Title","properties":{"fontSize":"24","fill":"#fff",
      "duration":8,"dataFeed":{"feedId":"f1"}}})");
  EXPECT_EQ(text->mediaType, "text");
  EXPECT_EQ(text->mediaUrl, std::nullopt);
  EXPECT_EQ(text->settings->text, "Title");
  EXPECT_EQ(text->settings->fontSize, 24);
  EXPECT_EQ(text->settings->duration, 8);
  EXPECT_EQ(text->schedule->always_play, true);
  ASSERT_TRUE(text->dataFeed);
  EXPECT_EQ((*text->dataFeed)["feedId"], "f1");

  auto sticker = objectItem(R"({"type":"sticker","properties":{"svg":"<svg id=\"s\"></svg>","rotation":"15"}})");
  EXPECT_EQ(sticker->mediaType, "sticker");
  EXPECT_EQ(sticker->mediaUrl, R"(<svg id="s"></svg>)");
  EXPECT_EQ(sticker->settings->html, R"(<svg id="s"></svg>)");
  EXPECT_EQ(sticker->settings->remoteSrc, std::nullopt);
  EXPECT_EQ(sticker->settings->rotation, 15);
  auto linkedSticker = objectItem(R"({"type":"sticker","properties":{"url":"https://cdn/s.svg\""}})");
  EXPECT_EQ(linkedSticker->mediaUrl, "https://cdn/s.svg");
  EXPECT_EQ(linkedSticker->settings->remoteSrc, "https://cdn/s.svg\"");

  // No type: a content item whose kind is the properties' kind, else the name.
  auto plain = objectItem(R"({"name":"Poster","properties":{"download_url":"https://cdn/p.jpg","contentId":3}})", 4);
  EXPECT_EQ(plain->mediaType, "content");
  EXPECT_EQ(plain->settings->kind, "Poster");
  EXPECT_EQ(plain->settings->content_id, "3");
  EXPECT_EQ(plain->mediaUrl, "https://cdn/p.jpg");
  EXPECT_EQ(plain->id, "composition_obj_4");
  auto byKind = objectItem(R"({"type":"image","name":"Poster","properties":{"kind":"image/png"}})");
  EXPECT_EQ(byKind->settings->kind, "image/png");

  // A sticker label re-types the object.
  EXPECT_EQ(objectItem(R"({"type":"image","name":"Sticker 1","properties":{"url":"https://cdn/a.svg"}})")->mediaType,
            "sticker");
  // "svg" and "icon" (any case) become shapes.
  EXPECT_EQ(objectItem(R"({"type":"SVG"})")->mediaType, "shape");
  EXPECT_EQ(objectItem(R"({"mediaType":"icon"})")->mediaType, "shape");
}

TEST(CompositionObjects, NestedCompositionDetection) {
  // A top-level content id makes an image object a nested composition.
  auto nested = objectItem(R"({"type":"image","content_id":"77","properties":{"mediaUrl":"https://cdn/i.png"}})");
  EXPECT_EQ(nested->mediaType, "composition");
  EXPECT_EQ(nested->settings->composition_campaign_id, "composition_77");
  EXPECT_FALSE(nested->zones);
  EXPECT_EQ(nested->mediaUrl, "https://cdn/i.png");
  // The same content id inside the properties keeps it a content item.
  auto content = objectItem(R"({"type":"image","properties":{"content_id":"77","mediaUrl":"https://cdn/i.png"}})");
  EXPECT_EQ(content->mediaType, "content");
  EXPECT_EQ(content->settings->content_id, "77");

  auto withLayout = objectItem(R"({"type":"campaign","id":"n1","properties":{"duration":5,
      "composition":{"id":"inner","objects":[{"type":"text","properties":{"text":"a"}}]}}})");
  EXPECT_EQ(withLayout->mediaType, "composition");
  EXPECT_EQ(withLayout->id, "n1");
  EXPECT_EQ(withLayout->mediaUrl, std::nullopt);
  EXPECT_EQ(withLayout->settings->duration, 5);
  EXPECT_EQ(withLayout->settings->composition_campaign_id, "composition_inner");
  ASSERT_TRUE(withLayout->zones);
  EXPECT_EQ(withLayout->zones->at(0)->mediaItems->at(0)->mediaType, "text");

  for (const char* json : {R"({"type":"x","properties":{"kind":"Composition block"}})",
                           R"({"type":"x","properties":{"contentType":"composition"}})",
                           R"({"type":"x","properties":{"nestedCompositionId":" 5 "}})",
                           R"({"type":"x","compositionId":"c"})", R"({"type":"x","mediaUrl":" composition_4"})"}) {
    EXPECT_TRUE(MediaItem::objectLooksLikeNestedComposition(J(json), J(json).value("properties", J("{}")))) << json;
  }
  EXPECT_FALSE(MediaItem::objectLooksLikeNestedComposition(J(R"({"type":"x","properties":{"nestedCompositionId":" "}})"),
                                                          J(R"({"nestedCompositionId":" "})")));
}

TEST(CompositionIds, Forms) {
  struct Case {
    const char* json;
    OptText expected;
  };
  const std::vector<Case> cases = {
      {R"({"composition_id":" 42 "})", " 42 "},
      {R"({"composition_campaign_id":"","layoutId":7})", "7"},
      {R"({"composition":{"id":42}})", "composition_42"},
      {R"({"properties":{"composition":{"composition_id":"composition_9"}}})", "composition_9"},
      {R"({"settings":{"composition":{"id":" "}}})", std::nullopt},
      {R"({"content_id":7})", "composition_7"},
      {R"({"contentId":" 7"})", "composition_ 7"},
      {R"({"mediaUrl":"  composition_9  "})", "composition_9"},
      {R"({"mediaUrl":"https://cdn/x.mp4"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compositionCampaignIdFromJson(J(c.json), nullptr), c.expected) << c.json;

  Settings s{.content_id = " 8 ", .creative_url = " composition_5"};
  EXPECT_EQ(compositionCampaignIdFromJson(J("{}"), &s), "composition_5");
  Settings contentOnly{.content_id = " 8 "};
  EXPECT_EQ(compositionCampaignIdFromJson(J("{}"), &contentOnly), "composition_8");
  Settings withId{.composition_campaign_id = " composition_3 "};
  EXPECT_EQ(compositionCampaignIdFromJson(J(R"({"content_id":1})"), &withId), "composition_3");

  ordered_json map = J(R"({"id":"composition_x"})");
  ordered_json plain = J(R"({"composition_id":12})");
  EXPECT_EQ(MediaItem::compositionIdFromMap(&map), "composition_x");
  EXPECT_EQ(MediaItem::compositionIdFromMap(&plain), "composition_12");
  EXPECT_EQ(MediaItem::compositionIdFromMap(nullptr), std::nullopt);
}

TEST(CompositionMerge, SettingsFields) {
  auto onlyContent = Settings::mergeCompositionFields(J(R"({"content_id":7})"), nullptr);
  const Settings expected{.content_id = "7", .composition_campaign_id = "composition_7"};
  EXPECT_EQ(onlyContent->toJson().dump(), expected.toJson().dump());
  auto nothing = Settings::mergeCompositionFields(J(R"({"mediaType":"composition"})"), nullptr);
  EXPECT_EQ(nothing->toJson().dump(), Settings{}.toJson().dump());

  // A composition item drops the advertising flight fields.
  auto item = cmtest::itemFrom(R"({"mediaType":"composition","composition_id":"composition_1",
      "settings":{"duration":9,"start_date":"2026-01-01","skip_playback":true,"kind":"k"}})");
  EXPECT_EQ(item->settings->composition_campaign_id, "composition_1");
  EXPECT_EQ(item->settings->duration, 9);
  EXPECT_EQ(item->settings->kind, "k");
  EXPECT_EQ(item->settings->start_date, std::nullopt);
  EXPECT_EQ(item->settings->skip_playback, std::nullopt);
}

TEST(NestedZones, WhereTheLayoutStands) {
  struct Case {
    const char* what;
    const char* json;
    size_t zones;  // 0: no layout
  };
  const std::vector<Case> cases = {
      {"composition map", R"({"composition":{"objects":[{"type":"text"},{"type":"text"}]}})", 2},
      {"composition in properties", R"({"properties":{"composition":{"zones":[{"id":1}]}}})", 1},
      {"campaign under data", R"({"data":{"playerCampaigns":[{"zones":[{"id":1},{"id":2},{"id":3}]}]}})", 3},
      {"zones on the item", R"({"zones":[{"id":4}]})", 1},
      {"layout key", R"({"nested_campaign":{"zones":[{"id":1},{"id":2}]}})", 2},
      {"layers with x", R"({"layers":[{"x":1},{"x":2}]})", 2},
      {"layers without mediaItems or x", R"({"layers":[{"y":1}]})", 0},
      {"media items of a campaign", R"({"mediaType":"Campaign","id":"abc","mediaItems":[{"mediaType":"video"}]})", 1},
      {"media items of a video", R"({"mediaType":"video","mediaItems":[{"mediaType":"video"}]})", 0},
      {"empty zones", R"({"zones":[]})", 0},
      {"data that is a text", R"({"data":"x"})", 0},
  };
  for (const auto& c : cases) {
    auto zones = MediaItem::parseNestedZones(J(c.json));
    EXPECT_EQ(zones ? zones->size() : 0u, c.zones) << c.what;
  }
  auto campaignItem = MediaItem::parseNestedZones(J(R"({"mediaType":"campaign","id":"7","width":"300",
      "mediaItems":[{"mediaType":"video"}]})"));
  EXPECT_EQ(campaignItem->at(0)->id, 7);
  EXPECT_EQ(campaignItem->at(0)->x, 0);
  EXPECT_EQ(campaignItem->at(0)->width, 300);
  EXPECT_EQ(MediaItem::parseNestedZones(J(R"({"mediaType":"campaign","id":"x","mediaItems":[{}]})"))->at(0)->id, 1);

  // Lists read as zone or item lists fail on entries that are not objects.
  EXPECT_THROW(MediaItem::parseNestedZones(J(R"({"zones":[1]})")), ContentModelError);
  EXPECT_THROW(MediaItem::parseNestedZones(J(R"({"layers":[{"x":1},2]})")), ContentModelError);
  EXPECT_THROW(MediaItem::parseNestedZones(J(R"({"mediaType":"composition","mediaItems":[1]})")), ContentModelError);
  EXPECT_NO_THROW(MediaItem::parseNestedZones(J(R"({"composition":"x","properties":7,"layout":[1]})")));
}
