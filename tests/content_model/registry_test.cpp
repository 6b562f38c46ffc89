// The composition registry and the normalisation of campaign messages: de-duplication,
// hydration, standalone compositions, placeholders at any depth, shared records and identity,
// the play-time look-ups, and the guards against self-reference, cycles and deep nesting.
#include "model_test_support.hpp"
#include "models/compaign_nesting.hpp"

using namespace lv;
using cmtest::J;
using cmtest::messageWith;
using cmtest::normalized;

namespace {

class Registry : public cmtest::ModelTest {};

std::string video(const std::string& id) {
  return R"({"mediaType":"video","id":")" + id + R"(","mediaUrl":"https://cdn/)" + id + R"(.mp4"})";
}
std::string zone(int id, const std::string& items) {
  return R"({"id":)" + std::to_string(id) + R"(,"x":0,"y":0,"width":100,"height":100,"mediaItems":[)" + items + "]}";
}
std::string zones(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i > 1 ? "," : "") + zone(i, video("v" + std::to_string(i)));
  return out;
}
std::string campaign(const std::string& id, const std::string& zoneList, const std::string& extra = "") {
  return R"({"campaign_id":")" + id + R"(","campaign_name":"Name )" + id + R"(","playback_type":"campaign","zones":[)" +
         zoneList + "]" + (extra.empty() ? "" : "," + extra) + "}";
}
std::string compositionItem(const std::string& reference, const std::string& id = "ci") {
  return R"({"mediaType":"composition","id":")" + id + R"(","composition_id":")" + reference + R"("})";
}

const CampaignList& players(const CampaignResponsePtr& r) { return *r->data->playerCampaigns; }
MediaItemPtr firstItem(const Campaign& c, size_t zone = 0) { return c.zones->at(zone)->mediaItems->at(0); }

// Levels of composition expansion below an item (following first zones and first items).
int expansionDepth(MediaItemPtr item) {
  int depth = 0;
  while (item && item->zones && !item->zones->empty() && item->zones->at(0)->mediaItems &&
         !item->zones->at(0)->mediaItems->empty()) {
    ++depth;
    item = item->zones->at(0)->mediaItems->at(0);
  }
  return depth;
}

}  // namespace

TEST_F(Registry, MessageWithoutDataObjectLeavesEverythingAlone) {
  normalized(messageWith(campaign("composition_keep", zones(2))));
  ASSERT_EQ(globalCompositionCampaigns().size(), 1u);
  for (const char* text : {R"({"action":"publish_campaign"})", R"({"action":"publish_campaign","data":[1]})"}) {
    auto response = campaignModelFromJson(R"({"action":"publish_campaign"})");
    EXPECT_EQ(normalizeCampaignResponse(response, J(text)), response) << text;
    ASSERT_EQ(globalCompositionCampaigns().size(), 1u);
    EXPECT_EQ(globalCompositionCampaigns()[0]->campaign_id, "composition_keep");
  }
}

TEST_F(Registry, OrdinaryCampaignsKeepTheirIdentity) {
  normalized(messageWith(campaign("composition_old", zones(2))));
  const std::string text = messageWith(campaign("a", zones(1)) + "," + campaign("b", zones(1)));
  auto parsed = campaignModelFromJson(text);
  auto result = normalizeCampaignResponse(parsed, J(text));
  EXPECT_NE(result, parsed);
  EXPECT_TRUE(globalCompositionCampaigns().empty());
  ASSERT_EQ(players(result).size(), 2u);
  EXPECT_EQ(players(result)[0], players(parsed)[0]);
  EXPECT_EQ(players(result)[1], players(parsed)[1]);
  EXPECT_EQ(result->action, "publish_campaign");
  EXPECT_EQ(result->data->success, true);
  EXPECT_EQ(result->data->message, "ok");
}

TEST_F(Registry, DuplicatesAndCampaignsWithoutId) {
  auto result = normalized(messageWith(campaign("abc", zones(1)) + "," + campaign("x", zones(1)) + "," +
                                       campaign(" abc ", zones(3)) + "," + campaign("  ", zones(1)) + "," +
                                       R"({"campaign_name":"no id","zones":[]})"));
  ASSERT_EQ(players(result).size(), 2u);
  EXPECT_EQ(players(result)[0]->campaign_id, " abc ");
  EXPECT_EQ(_campaignZoneCount(*players(result)[0]), 3u);
  EXPECT_EQ(players(result)[1]->campaign_id, "x");
}

TEST_F(Registry, StandaloneCompositionsBecomeThePlayerListOnce) {
  auto result = normalized(cmtest::messageWith("", R"("compositions":[)" +
                                                       campaign("composition_s", zones(2), R"("playback_type":"layout")") +
                                                       "]"));
  ASSERT_EQ(players(result).size(), 1u);
  EXPECT_EQ(players(result)[0]->campaign_id, "composition_s");
  EXPECT_EQ(players(result)[0]->playback_type, "layout");
  EXPECT_EQ(globalCompositionCampaigns().size(), 1u);
}

TEST_F(Registry, HydratesPlayerCampaignsFromRicherCompositions) {
  const std::string player = campaign("abc", zones(1), R"("player_tags":["t"],"play_mode":"on_demand","is_paused":true)");
  testing::internal::CaptureStdout();
  auto result = normalized(messageWith(player, R"("compositions":[)" + campaign("composition_abc", zones(3)) + "]"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Composition] Hydrating \"Name abc\" (1 zone(s)) from registry (3 zone(s), id=composition_abc)"),
            std::string::npos)
      << out;
  ASSERT_EQ(players(result).size(), 1u);
  const Campaign& c = *players(result)[0];
  EXPECT_EQ(c.playback_type, "composition");
  EXPECT_EQ(c.campaign_id, "composition_abc");
  EXPECT_EQ(c.campaign_name, "Name abc");
  EXPECT_EQ(*c.player_tags, std::vector<std::string>{"t"});
  EXPECT_EQ(c.play_mode, "on_demand");
  EXPECT_EQ(c.is_paused, true);
  EXPECT_EQ(c.campaign_schedule->always_play, true);
  ASSERT_EQ(_campaignZoneCount(c), 3u);
  // The zones are the registry's own records: a media URL rewritten through the player list is
  // seen through the registry.
  const CampaignPtr& registered = globalCompositionCampaigns().at(0);
  EXPECT_EQ(c.zones->at(2), registered->zones->at(2));
  firstItem(c, 2)->mediaUrl = "/home/x/.local/share/lumenvia-player/media-cache/v3";
  EXPECT_EQ(firstItem(*registered, 2)->mediaUrl, "/home/x/.local/share/lumenvia-player/media-cache/v3");

  setGlobalCompositionCampaigns({});
  auto poorer = normalized(messageWith(player, R"("compositions":[)" + campaign("composition_abc", zones(1)) + "]"));
  EXPECT_EQ(players(poorer)[0]->campaign_id, "abc");
  EXPECT_EQ(players(poorer)[0]->playback_type, "campaign");
}

TEST_F(Registry, HydrationMatchesNamesTrimmedInAnyCase) {
  struct Case {
    std::string player, composition;
  };
  const Case cases[] = {
      {"Lobby", "  lobby "},
      {"ÉCRAN ACCUEIL", "écran accueil"},  // letters beyond ASCII have their cases too
      {"ΣΑΛΑ Ω", " σαλα ω"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    const std::string player =
        R"({"campaign_id":"p1","campaign_name":")" + c.player + R"(","zones":[)" + zone(1, video("a")) + "]}";
    const std::string composition =
        R"({"campaign_id":"composition_zz","campaign_name":")" + c.composition + R"(","zones":[)" + zones(2) + "]}";
    auto result = normalized(messageWith(player, R"("compositions":[)" + composition + "]"));
    EXPECT_EQ(players(result)[0]->campaign_id, "composition_zz");
    EXPECT_EQ(players(result)[0]->campaign_name, c.player);
    EXPECT_EQ(_campaignZoneCount(*players(result)[0]), 2u);
  }
}

TEST_F(Registry, StandaloneCompositionsMissingFromTheListAreAppended) {
  const std::string list = R"("compositions":[)" + campaign("composition_p", zones(2)) + "," +
                           campaign("composition_new", zones(2), R"("campaign_schedule":null)") + "," +
                           campaign("plain", zones(1)) + "]";
  testing::internal::CaptureStdout();
  auto result = normalized(messageWith(campaign("p", zones(2)), list));
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(players(result).size(), 2u);
  EXPECT_EQ(players(result)[0]->campaign_id, "p");
  const Campaign& added = *players(result)[1];
  EXPECT_EQ(added.campaign_id, "composition_new");
  EXPECT_EQ(added.playback_type, "composition");
  EXPECT_EQ(added.campaign_schedule->always_play, true);
  EXPECT_FALSE(added.player_tags);
  EXPECT_NE(out.find("[Composition] Adding \"Name composition_new\" to rotation (2 zone(s), id=composition_new)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Adding \"Name composition_p\""), std::string::npos);
}

TEST_F(Registry, CompositionIdsMatch) {
  struct Case {
    OptText a, b;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"42", "composition_42", true},   {"composition_42", "42", true},  {" 42 ", "composition_42 ", true},
      {"a", "b", false},                {"", "composition_", false},     {std::nullopt, "x", false},
      {"x_composition_1", "x_1", true}, {"composition_", "composition_", true}, {"Composition_1", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_compositionCampaignIdsMatch(c.a, c.b), c.expected) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
  }
}

TEST_F(Registry, CompositionItemsGetTheZonesTheyReferTo) {
  const std::string composition = campaign("composition_c", zones(3));
  auto result = normalized(messageWith(campaign("p", zone(1, compositionItem("composition_c"))),
                                       R"("compositions":[)" + composition + "]"));
  MediaItemPtr item = firstItem(*players(result)[0]);
  ASSERT_TRUE(item->zones);
  EXPECT_EQ(item->zones->size(), 3u);
  EXPECT_EQ(item->zones->at(0), globalCompositionCampaigns()[0]->zones->at(0));
  EXPECT_EQ(item->id, "ci");

  // Own zones that hold a nested composition win over a registered layout without one.
  setGlobalCompositionCampaigns({});
  const std::string own = R"({"mediaType":"composition","id":"own","composition_id":"composition_c",
      "zones":[{"id":1,"mediaItems":[{"mediaType":"composition","id":"inner"}]}]})";
  auto kept = normalized(messageWith(campaign("p", zone(1, own)), R"("compositions":[)" + composition + "]"));
  MediaItemPtr ownItem = firstItem(*players(kept)[0]);
  ASSERT_EQ(ownItem->zones->size(), 1u);
  EXPECT_EQ(ownItem->zones->at(0)->mediaItems->at(0)->id, "inner");
}

TEST_F(Registry, ContentItemsReferringToACompositionBecomeCompositions) {
  const std::string content = R"({"mediaType":"content","id":"k","mediaUrl":"https://cdn/p.png",
      "settings":{"content_id":"7","duration":12,"kind":"image","fill":"#fff","volume":40,"remoteSrc":"r"}})";
  auto result = normalized(messageWith(campaign("p", zone(1, content)),
                                       R"("compositions":[)" + campaign("composition_7", zones(2)) + "]"));
  MediaItemPtr item = firstItem(*players(result)[0]);
  EXPECT_EQ(item->mediaType, "composition");
  EXPECT_EQ(item->mediaUrl, std::nullopt);
  EXPECT_EQ(item->id, "k");
  EXPECT_EQ(item->zones->size(), 2u);
  const Settings expected{.duration = 12, .fill = "#fff", .kind = "image", .content_id = "7",
                          .composition_campaign_id = "composition_7"};
  EXPECT_EQ(item->settings->toJson().dump(), expected.toJson().dump());
}

TEST_F(Registry, UnmatchedItemsStayWithoutZones) {
  auto result = normalized(messageWith(campaign("p", zone(1, compositionItem("composition_none"))),
                                       R"("compositions":[)" + campaign("composition_a", zones(2)) + "," +
                                           campaign("composition_b", zones(2)) + "]"));
  MediaItemPtr item = firstItem(*players(result)[0]);
  EXPECT_FALSE(item->zones);
}

TEST_F(Registry, FindLinkedCompositionRules) {
  auto make = [](const std::string& id, const std::string& name, int zoneCount) {
    return Campaign::fromJson(
        J(R"({"campaign_id":")" + id + R"(","campaign_name":")" + name + R"(","zones":[)" + zones(zoneCount) + "]}"));
  };
  CampaignPtr byId = make("composition_5", "Five", 2);
  CampaignPtr plainId = make("9", "Nine", 1);
  CampaignPtr named = make("other", "Summer Promo", 1);
  setGlobalCompositionCampaigns({byId});
  const CampaignList given{plainId, named};
  struct Case {
    const char* settings;
    CampaignPtr expected;
  };
  const std::vector<Case> cases = {
      {R"({"composition_campaign_id":" composition_5 "})", byId},
      {R"({"composition_campaign_id":"5"})", byId},
      {R"({"content_id":"9"})", plainId},
      {R"({"creative_name":"  summer PROMO "})", named},
      {R"({})", byId},  // the only composition layout
  };
  for (const auto& c : cases) {
    auto item = cmtest::itemFrom(std::string(R"({"mediaType":"composition","settings":)") + c.settings + "}");
    // The settings reader derives a composition id from a content id; the rules read the fields.
    if (std::string(c.settings).find("composition_campaign_id") == std::string::npos) {
      item->settings->composition_campaign_id.reset();
    }
    EXPECT_EQ(findLinkedCompositionCampaign(*item, given), c.expected) << c.settings;
  }
  // Two layouts among the candidates: no fallback.
  auto none = cmtest::itemFrom(R"({"mediaType":"composition"})");
  EXPECT_EQ(findLinkedCompositionCampaign(*none, {byId, make("composition_6", "Six", 2)}), nullptr);

  auto videoItem = cmtest::itemFrom(video("v"));
  EXPECT_EQ(resolveCompositionMediaItem(videoItem, given), videoItem);
  setGlobalCompositionCampaigns({});
  auto lonely = cmtest::itemFrom(R"({"mediaType":"composition","settings":{}})");
  lonely->settings->composition_campaign_id.reset();
  EXPECT_EQ(resolveCompositionMediaItem(lonely, {}), lonely);
  auto resolved = resolveCompositionMediaItem(lonely, {byId});
  EXPECT_NE(resolved, lonely);
  EXPECT_EQ(resolved->zones->size(), 2u);
  EXPECT_EQ(resolved->schedule, lonely->schedule);
}

TEST_F(Registry, PickCompositionZones) {
  auto zonesOf = [](const std::string& list) { return Campaign::fromJson(J(R"({"zones":[)" + list + "]}"))->zones; };
  auto own = zonesOf(zones(1));
  auto more = zonesOf(zones(2));
  auto shape = zonesOf(zone(1, R"({"mediaType":"shape","mediaUrl":"<svg/>"})"));
  auto sticker = zonesOf(zone(1, R"({"mediaType":"sticker"})"));
  auto nested = zonesOf(zone(1, R"({"mediaType":"composition"})"));
  auto twoItems = zonesOf(zone(1, video("a") + "," + video("b")));
  EXPECT_EQ(MediaItem::_pickCompositionZones(own, std::nullopt), own);
  EXPECT_EQ(MediaItem::_pickCompositionZones(std::nullopt, more), more);
  EXPECT_EQ(MediaItem::_pickCompositionZones(nested, more), nested);
  EXPECT_EQ(MediaItem::_pickCompositionZones(own, shape), shape);
  EXPECT_EQ(MediaItem::_pickCompositionZones(own, sticker), sticker);
  EXPECT_EQ(MediaItem::_pickCompositionZones(own, more), more);
  EXPECT_EQ(MediaItem::_pickCompositionZones(own, twoItems), twoItems);
  EXPECT_EQ(MediaItem::_pickCompositionZones(more, own), more);
}

TEST_F(Registry, CollectsCompositionsFoundAnywhereInTheMessage) {
  const std::string item = R"({"mediaType":"composition","id":"m1","name":"Embedded",
      "composition":{"id":"e1","name":"Inner","width":640,"height":360,"objects":[{"type":"text"},{"type":"text"}]}})";
  const std::string object = R"({"type":"image","id":"o1","properties":{"composition":{"zones":[{"id":1}]}}})";
  CampaignList found;
  _collectCompositionCampaignsFromJson(J("[" + item + "," + object + "]"), found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->campaign_id, "composition_e1");
  EXPECT_EQ(found[0]->campaign_name, "Inner");
  EXPECT_EQ(found[0]->playback_type, "campaign");
  EXPECT_EQ(found[0]->resolution->width, 640);
  EXPECT_EQ(found[0]->campaign_schedule->always_play, true);
  EXPECT_EQ(found[1]->campaign_id, "composition_o1");
  EXPECT_EQ(found[1]->campaign_name, "Composition");
  EXPECT_EQ(_campaignFromCompositionMediaMap(J(R"({"mediaType":"composition"})")), nullptr);
  EXPECT_EQ(_campaignFromCompositionMediaMap(J(R"({"zones":[{"id":1}]})"))->campaign_id, "composition_embedded");
}

TEST_F(Registry, PlayerLayoutsAreRegisteredAsTheSameRecords) {
  const std::string text = messageWith(campaign("two", zones(2)) + "," + campaign("one", zones(1)));
  auto result = normalized(text);
  ASSERT_EQ(globalCompositionCampaigns().size(), 1u);
  EXPECT_EQ(globalCompositionCampaigns()[0], players(result)[0]);
}

TEST_F(Registry, SelfReferenceIsNotExpandedAgain) {
  // The only composition layout holds a composition item with no layout of its own: the
  // single-campaign fallback links the item to its own container.
  const std::string text = messageWith(
      campaign("two", zone(1, R"({"mediaType":"composition","id":"self"})") + "," + zone(2, video("b"))));
  auto result = normalized(text);
  MediaItemPtr item = firstItem(*players(result)[0]);
  EXPECT_EQ(item->id, "self");
  EXPECT_FALSE(item->zones);
  // At play time the look-up still finds the container; the playback side resolves one level.
  EXPECT_EQ(findLinkedCompositionCampaign(*item, {}), players(result)[0]);
}

TEST_F(Registry, CyclesOfReferencesStop) {
  const std::string a = campaign("composition_a", zone(1, compositionItem("composition_b", "toB")) + "," + zone(2, video("a2")));
  const std::string b = campaign("composition_b", zone(1, compositionItem("composition_a", "toA")) + "," + zone(2, video("b2")));
  auto result = normalized(messageWith(campaign("p", zone(1, compositionItem("composition_a", "start"))),
                                       R"("compositions":[)" + a + "," + b + "]"));
  MediaItemPtr start = firstItem(*players(result)[0]);
  ASSERT_TRUE(start->zones);
  MediaItemPtr toB = start->zones->at(0)->mediaItems->at(0);
  EXPECT_EQ(toB->id, "toB");
  ASSERT_TRUE(toB->zones);
  MediaItemPtr toA = toB->zones->at(0)->mediaItems->at(0);
  EXPECT_EQ(toA->id, "toA");
  EXPECT_FALSE(toA->zones);  // composition_a is being expanded on this path
}

TEST_F(Registry, LongChainsOfReferencesAreCutWithALogLine) {
  std::string compositions;
  for (int i = 1; i <= 45; ++i) {
    compositions += (i > 1 ? "," : "") + campaign("composition_" + std::to_string(i),
                                                  zone(1, compositionItem("composition_" + std::to_string(i + 1))) +
                                                      "," + zone(2, video("x")));
  }
  testing::internal::CaptureStdout();
  auto result = normalized(messageWith(campaign("p", zone(1, compositionItem("composition_1"))),
                                       R"("compositions":[)" + compositions + "]"));
  std::string out = testing::internal::GetCapturedStdout();
  int depth = expansionDepth(firstItem(*players(result)[0]));
  EXPECT_GE(depth, 30);
  EXPECT_LE(depth, kMaxCompositionDepth);
  EXPECT_NE(out.find("[Composition] Compositions nested deeper than 32 levels"), std::string::npos) << out;
}

TEST_F(Registry, DeeplyNestedMessagesAreCutNotOverflowed) {
  // Compositions nested inline beyond the limit.
  std::string nested = video("leaf");
  for (int i = 0; i < 40; ++i) {
    nested = R"({"mediaType":"composition","id":"n)" + std::to_string(i) + R"(","zones":[{"id":1,"mediaItems":[)" +
             nested + "]}]}";
  }
  testing::internal::CaptureStdout();
  auto inlineResult = normalized(messageWith(campaign("p", zone(1, nested))));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(expansionDepth(firstItem(*players(inlineResult)[0])), kMaxCompositionDepth);
  EXPECT_NE(out.find("[Composition] Compositions nested deeper than 32 levels"), std::string::npos) << out;

  // A hostile list nested a million levels deep under an unrelated key.
  std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::string text = messageWith(campaign("p", zones(1), R"("play_mode":)" + deep));
  testing::internal::CaptureStdout();
  auto deepResult = normalized(text);
  out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(players(deepResult).size(), 1u);
  const std::string mode = players(deepResult)[0]->play_mode.value_or("");
  EXPECT_EQ(mode.substr(0, 3), "[[[");
  EXPECT_LT(mode.size(), 1000u);
  EXPECT_NE(out.find("[Composition] Message nested deeper than 200 levels"), std::string::npos) << out.substr(0, 300);
}

namespace {
// Media items of the zones as a walk sees them, counting stops once `cap` is passed.
size_t walkedItems(const std::optional<ZoneList>& zones, size_t cap, size_t seen = 0) {
  if (!zones) return seen;
  for (const auto& z : *zones) {
    if (!z || !z->mediaItems) continue;
    for (const auto& item : *z->mediaItems) {
      if (++seen > cap) return seen;
      seen = walkedItems(item->zones, cap, seen);
      if (seen > cap) return seen;
    }
  }
  return seen;
}

// Compositions composition_1 .. composition_<levels>, each of whose zone holds `fanOut` items
// referring to the next one; the last holds a video. The player campaign shows composition_1.
std::string fanOutMessage(int levels, int fanOut) {
  std::string compositions;
  for (int i = 1; i <= levels; ++i) {
    std::string items;
    for (int k = 0; k < fanOut && i < levels; ++k)
      items += (k ? "," : "") + compositionItem("composition_" + std::to_string(i + 1), "r" + std::to_string(k));
    if (i == levels) items = video("leaf");
    compositions += (i > 1 ? "," : "") + campaign("composition_" + std::to_string(i), zone(1, items));
  }
  return messageWith(campaign("p", zone(1, compositionItem("composition_1", "start"))),
                     R"("compositions":[)" + compositions + "]");
}
}  // namespace

TEST_F(Registry, CompositionsReferredToManyTimesOverAreExpandedWithinABound) {
  struct Case {
    int levels, fanOut;
  };
  for (Case c : {Case{20, 2}, Case{12, 4}}) {
    const std::string text = fanOutMessage(c.levels, c.fanOut);
    EXPECT_LT(text.size(), 8000u);
    testing::internal::CaptureStdout();
    auto result = normalized(text);
    std::string out = testing::internal::GetCapturedStdout();
    const size_t cap = 10 * kMaxExpandedCompositionItems;
    size_t walked = walkedItems(players(result)[0]->zones, cap);
    EXPECT_LE(walked, kMaxExpandedCompositionItems + 100) << c.levels << "x" << c.fanOut;
    EXPECT_NE(out.find("[Composition] Compositions expand to more than 20000 media items"), std::string::npos)
        << out.substr(0, 300);
  }
}

TEST_F(Registry, DeepLegitimateContentUnderTheBoundIsExpandedWhole) {
  // Chains of compositions, each holding its share of the videos and referring to the next one;
  // the compositions also play as campaigns of their own.
  struct Case {
    int levels, videosEach;
  };
  for (Case c : {Case{3, 3000}, Case{12, 142}}) {
    std::string compositions;
    for (int i = 1; i <= c.levels; ++i) {
      std::string items;
      for (int v = 0; v < c.videosEach; ++v) items += (v ? "," : "") + video(std::to_string(i) + "-" + std::to_string(v));
      if (i < c.levels) items += "," + compositionItem("composition_" + std::to_string(i + 1), "r" + std::to_string(i));
      compositions += (i > 1 ? "," : "") + campaign("composition_" + std::to_string(i), zone(1, items));
    }
    testing::internal::CaptureStdout();
    auto result = normalized(messageWith(campaign("p", zone(1, compositionItem("composition_1", "start"))),
                                         R"("compositions":[)" + compositions + "]"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[Composition] Compositions expand"), std::string::npos) << c.levels << " levels";
    // The player campaign and every composition after it show all the videos below them.
    ASSERT_EQ(players(result).size(), static_cast<size_t>(c.levels) + 1);
    for (int k = 0; k <= c.levels; ++k) {
      const int below = c.levels - std::max(k, 1) + 1;  // compositions at or under this campaign
      const size_t expected = (k == 0 ? 1 : 0) + static_cast<size_t>(below) * c.videosEach + (below - 1);
      EXPECT_EQ(walkedItems(players(result)[k]->zones, 100000), expected) << c.levels << " levels, campaign " << k;
    }
  }
}

TEST_F(Registry, ACompositionShownInSeveralPlacesIsExpandedOnceAndShared) {
  // Three levels of two references each below the start, then one video under each: 2 + 4 + 8 + 8.
  auto result = normalized(fanOutMessage(4, 2));
  MediaItemPtr start = firstItem(*players(result)[0]);
  ASSERT_TRUE(start->zones);
  EXPECT_EQ(walkedItems(start->zones, 1000), 2u + 4u + 8u + 8u);
  const auto& refs = *start->zones->at(0)->mediaItems;
  ASSERT_EQ(refs.size(), 2u);
  ASSERT_TRUE(refs[0]->zones && refs[1]->zones);
  EXPECT_NE(refs[0], refs[1]);                                   // each item keeps its own record
  EXPECT_EQ(refs[0]->zones->at(0), refs[1]->zones->at(0));       // the expansion is shared
  MediaItemPtr leaf = start;
  while (leaf->zones) leaf = leaf->zones->at(0)->mediaItems->at(0);
  EXPECT_EQ(leaf->id, "leaf");
  EXPECT_EQ(expansionDepth(start), 4);
}
