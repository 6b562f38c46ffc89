// Readers and writers of the campaign records: which wrong kinds fail a message and which are
// tolerated, lenient integers, text forms, defaults and the written keys.
#include "model_test_support.hpp"
#include "models/compaign_document.hpp"

using namespace lv;
using cmtest::J;

namespace {

// A message whose single campaign holds one zone with one media item; each part can be replaced.
std::string message(const std::string& campaignExtra = "", const std::string& zoneExtra = "",
                    const std::string& itemExtra = "") {
  std::string item = R"({"mediaType":"video","mediaUrl":"https://cdn/x.mp4")" +
                     (itemExtra.empty() ? "" : "," + itemExtra) + "}";
  std::string zone = R"({"id":1,"x":0,"y":0,"width":10,"height":10,"mediaItems":[)" + item + "]" +
                     (zoneExtra.empty() ? "" : "," + zoneExtra) + "}";
  std::string campaign = R"({"campaign_id":"c1","zones":[)" + zone + "]" +
                         (campaignExtra.empty() ? "" : "," + campaignExtra) + "}";
  return cmtest::messageWith(campaign);
}

struct KindCase {
  const char* what;
  std::string text;
};

}  // namespace

TEST(CampaignReaders, ValuesOfTheWrongKindFailTheWholeMessage) {
  const std::vector<KindCase> cases = {
      {"not JSON", "{\"action\":"},
      {"top level is a list", "[1,2]"},
      {"action is a number", R"({"action":5})"},
      {"data is a text", R"({"action":"publish_campaign","data":"x"})"},
      {"success is a text", R"({"data":{"success":"yes"}})"},
      {"message is a number", R"({"data":{"message":1}})"},
      {"campaign element is a number", R"({"data":{"playerCampaigns":[1]}})"},
      {"campaign_id is a number", message(R"("campaign_id":42)")},
      {"is_paused is a text", message(R"("is_paused":"false")")},
      {"resolution is a text", message(R"("resolution":"1920x1080")")},
      {"campaign_schedule is a list", message(R"("campaign_schedule":[])")},
      {"campaign always_play is a number", message(R"("campaign_schedule":{"always_play":1})")},
      {"campaign_settings is a number", message(R"("campaign_settings":3)")},
      {"campaign transition is a number", message(R"("campaign_settings":{"transition":5})")},
      {"campaign loop is a text", message(R"("campaign_settings":{"loop":"yes"})")},
      {"player_tags is a text", message(R"("player_tags":"lobby")")},
      {"zones is an object", cmtest::messageWith(R"({"campaign_id":"c1","zones":{}})")},
      {"zone element is a number", cmtest::messageWith(R"({"campaign_id":"c1","zones":[1]})")},
      {"mediaItems is an object", cmtest::messageWith(R"({"campaign_id":"c1","zones":[{"mediaItems":{}}]})")},
      {"media_items element is a text", cmtest::messageWith(R"({"campaign_id":"c1","zones":[{"media_items":["x"]}]})")},
      {"settings is a text", message("", "", R"("settings":"x")")},
      {"schedule is a list", message("", "", R"("schedule":[])")},
      {"schedule alwaysPlay is a number", message("", "", R"("schedule":{"alwaysPlay":1})")},
      {"period is a text", message("", "", R"("schedule":{"period":"p"})")},
      {"days is a number", message("", "", R"("schedule":{"period":{"days":1}})")},
      {"monday is a text", message("", "", R"("schedule":{"period":{"days":{"monday":"yes"}}})")},
      {"time is a text", message("", "", R"("schedule":{"period":{"time":"t"}})")},
      {"time from is a number", message("", "", R"("schedule":{"period":{"time":{"from":9}}})")},
      {"date is a number", message("", "", R"("schedule":{"period":{"date":5}})")},
      {"restrictions is an object", message("", "", R"("schedule":{"restrictions":{}})")},
      {"restriction element is a number", message(R"("campaign_schedule":{"restrictions":[1]})")},
      {"restriction type is a number", message("", "", R"("schedule":{"restrictions":[{"type":3}]})")},
      {"restriction values is a text", message("", "", R"("schedule":{"restrictions":[{"values":"a"}]})")},
      {"settings kind is a number", message("", "", R"("settings":{"kind":5})")},
      {"settings loop is a text", message("", "", R"("settings":{"loop":"true"})")},
      {"settings remote_src is a number", message("", "", R"("settings":{"remote_src":5})")},
      {"settings start_date is a number", message("", "", R"("settings":{"startDate":20260101})")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(campaignModelFromJson(c.text), ContentModelError) << c.what << ": " << c.text;
  }
}

TEST(CampaignReaders, TolerantKindsNeverFail) {
  const std::vector<KindCase> cases = {
      {"campaign list is an object", R"({"data":{"playerCampaigns":{}}})"},
      {"canvas is a text", message(R"("canvas":"x")")},
      {"campaign duration is a number", message(R"("campaign_settings":{"duration":15})")},
      {"play_mode is a number", message(R"("play_mode":3)")},
      {"play_mode is a list", message(R"("play_mode":[1])")},
      {"player_tags hold numbers and null", message(R"("player_tags":[1,null])")},
      {"zone sizes are texts and booleans", message("", R"("width":"wide","height":true)")},
      {"item id and item_id are numbers", message("", "", R"("id":5,"item_id":7)")},
      {"item canvas is a list", message("", "", R"("canvas":[1])")},
      {"media type and url are numbers", message("", "", R"("mediaType":5,"mediaUrl":6)")},
      {"logic operator is a number", message("", "", R"("schedule":{"restrictions":[{"logic_operator":1}]})")},
      {"settings duration is a word", message("", "", R"("settings":{"duration":"long"})")},
      {"creative_url is a number", message("", "", R"("settings":{"creative_url":5})")},
      {"skip_playback is a text", message("", "", R"("settings":{"skip_playback":"true"})")},
      {"keys hold null", message(R"("resolution":null,"zones":null)")},
  };
  for (const auto& c : cases) {
    EXPECT_NO_THROW(campaignModelFromJson(c.text)) << c.what << ": " << c.text;
  }
}

TEST(CampaignReaders, LenientIntegers) {
  struct Case {
    const char* value;
    OptInt expected;
  };
  const std::vector<Case> cases = {
      {"12", 12},           {"\"12\"", 12},      {"\" 7 \"", 7},       {"\"-5\"", -5},
      {"\"+5\"", 5},        {"\"0x1F\"", 31},    {"\"0x1f\"", 31},     {"\"-0x10\"", std::nullopt}, {"\"0X1F\"", std::nullopt},
      {"12.9", 12},         {"-3.7", -3},        {"30.0", 30},         {"\"12.5\"", std::nullopt},
      {"\"12px\"", std::nullopt}, {"\"\"", std::nullopt}, {"\"  \"", std::nullopt}, {"\"0x\"", std::nullopt},
      {"\"1 2\"", std::nullopt},  {"true", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt},
      {"{\"a\":1}", std::nullopt}, {"\"99999999999999999999\"", std::nullopt}, {"1e300", std::nullopt},
      {"9223372036854775807", 9223372036854775807LL}, {"\"-9223372036854775808\"", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(_asInt(J(c.value)), c.expected) << c.value;

  auto zone = campaignModelFromJson(message("", R"("x":"12","y":" 7 ","width":"12.5","height":12.9)"))
                  ->data->playerCampaigns->at(0)
                  ->zones->at(0);
  EXPECT_EQ(zone->x, 12);
  EXPECT_EQ(zone->y, 7);
  EXPECT_EQ(zone->width, std::nullopt);
  EXPECT_EQ(zone->height, 12);
}

TEST(CampaignReaders, TextFormsOfValues) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const std::vector<Case> cases = {{"30", "30"},     {"-4", "-4"},       {"30.0", "30.0"},   {"12.5", "12.5"},
                                   {"0.1", "0.1"},   {"-2.0", "-2.0"},   {"1e21", "1e+21"},  {"true", "true"},
                                   {"false", "false"}, {"\"text\"", "text"}};
  for (const auto& c : cases) {
    std::string text = message(std::string(R"("play_mode":)") + c.value, "",
                               std::string(R"("id":)") + c.value + R"(,"settings":{"duration":10})");
    auto campaign = campaignModelFromJson(text)->data->playerCampaigns->at(0);
    EXPECT_EQ(campaign->play_mode, c.expected) << c.value;
    EXPECT_EQ(campaign->zones->at(0)->mediaItems->at(0)->id, c.expected) << c.value;
  }
  auto c = campaignModelFromJson(message(R"("campaign_settings":{"duration":15},"player_tags":["a",null,2.5,true])"))
               ->data->playerCampaigns->at(0);
  EXPECT_EQ(c->campaign_settings->duration, "15");
  EXPECT_EQ(*c->player_tags, (std::vector<std::string>{"a", "null", "2.5", "true"}));
}

TEST(CampaignReaders, MediaTypesAndDefaults) {
  struct Case {
    const char* json;
    OptText type;
  };
  const std::vector<Case> cases = {{R"({"mediaType":"image/svg+xml"})", "sticker"},
                                   {R"({"mediaType":"SVG"})", "shape"},
                                   {R"({"media_type":"svg+xml"})", "shape"},
                                   {R"({"mediaType":"Video"})", "video"},
                                   {R"({"mediaType":null,"media_type":"IMAGE"})", "image"},
                                   {R"({})", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(cmtest::itemFrom(c.json)->mediaType, c.type) << c.json;

  auto noSchedule = cmtest::itemFrom(R"({"mediaType":"video"})");
  ASSERT_TRUE(noSchedule->schedule);
  EXPECT_EQ(noSchedule->schedule->always_play, true);
  EXPECT_EQ(cmtest::itemFrom(R"({"schedule":null})")->schedule->always_play, true);
  auto emptySchedule = cmtest::itemFrom(R"({"schedule":{}})");
  EXPECT_EQ(emptySchedule->schedule->always_play, std::nullopt);
  EXPECT_EQ(cmtest::itemFrom(R"({"schedule":{"always_play":null,"alwaysPlay":false}})")->schedule->always_play, false);
  EXPECT_EQ(cmtest::itemFrom(R"({"item_id":null,"itemId":9})")->item_id, "9");

  auto settings = Settings::fromJson(J("{}"));
  EXPECT_EQ(settings->loop, false);
  EXPECT_EQ(settings->skip_playback, false);
  auto written = settings->toJson();
  EXPECT_EQ(written["loop"], false);
  EXPECT_EQ(written["skip_playback"], false);
  EXPECT_EQ(written.size(), 34u);
}

TEST(CampaignReaders, SettingsAliasesAndFlags) {
  auto s = Settings::fromJson(J(R"({"remoteSrc":null,"remote_src":"a.svg","download_url":"b.svg",
      "iframe_src":"/app","media_type":"video/mp4","startDate":"2026-01-01","skip_playback":"true"})"));
  EXPECT_EQ(s->remoteSrc, "a.svg");
  EXPECT_EQ(s->iframeSrc, "/app");
  EXPECT_EQ(s->creative_media_type, "video/mp4");
  EXPECT_EQ(s->start_date, "2026-01-01");
  EXPECT_EQ(s->skip_playback, false);
  EXPECT_EQ(Settings::fromJson(J(R"({"skip_playback":false,"skipPlayback":true})"))->skip_playback, true);
  EXPECT_EQ(Settings::fromJson(J(R"({"download_url":"d"})"))->remoteSrc, "d");
  EXPECT_EQ(Settings::fromJson(J(R"({"creative_url":" \"https://x/a.png\", "})"))->creative_url, "https://x/a.png");
  // The composition id is derived from the settings object alone.
  EXPECT_EQ(Settings::fromJson(J(R"({"content_id":"7"})"))->composition_campaign_id, "composition_7");

  EXPECT_EQ(Settings::_jsonString(J(R"({"a":null,"b":"","c":12})"), {"a", "b", "c"}), "12");
  EXPECT_EQ(Settings::_jsonString(J(R"({"a":""})"), {"a", "b"}), std::nullopt);
}

TEST(CampaignReaders, CampaignListSpellingsAndRestrictions) {
  auto data = campaignModelFromJson(R"({"data":{"playerCampaigns":null,"player_campaigns":[{"campaign_id":"x"}]}})")->data;
  ASSERT_TRUE(data->playerCampaigns);
  EXPECT_EQ(data->playerCampaigns->at(0)->campaign_id, "x");
  EXPECT_FALSE(campaignModelFromJson(R"({"data":{"playerCampaigns":{"a":1}}})")->data->playerCampaigns);
  EXPECT_FALSE(campaignModelFromJson(R"({"action":"publish_campaign"})")->data);

  auto r = Restriction::fromJson(J(R"({"type":"player_tag","operator":"in","values":[1,"a",true],
      "logic_operator":null,"logicOperator":"NOT"})"));
  EXPECT_EQ(*r.values, (std::vector<std::string>{"1", "a", "true"}));
  EXPECT_EQ(r.logic_operator, "NOT");
  EXPECT_EQ(r.toJson().dump(), R"({"type":"player_tag","operator":"in","values":["1","a","true"]})");

  auto canvasText = campaignModelFromJson(message(R"("canvas":"big")"))->data->playerCampaigns->at(0);
  EXPECT_FALSE(canvasText->canvas);
}

TEST(CampaignReaders, CampaignGetters) {
  auto read = [](const std::string& json) { return Campaign::fromJson(J(json)); };
  EXPECT_TRUE(read(R"({"play_mode":"ON_DEMAND"})")->isOnDemand());
  EXPECT_FALSE(read(R"({})")->isOnDemand());
  EXPECT_TRUE(read(R"({"campaign_id":" composition_x"})")->isCompositionLayout());
  EXPECT_TRUE(read(R"({"playback_type":"Composition"})")->isCompositionLayout());
  EXPECT_TRUE(read(R"({"campaign_id":"x","zones":[{},{}]})")->isCompositionLayout());
  EXPECT_FALSE(read(R"({"campaign_id":"x","playback_type":"campaign","zones":[{}]})")->isCompositionLayout());
  EXPECT_FALSE(read(R"({"campaign_id":"x"})")->isCompositionLayout());
}

TEST(CampaignWriters, KeysInOrderAndLeftOutFields) {
  auto c = Campaign::fromJson(J(R"({"campaign_id":"c","player_tags":["a"],"play_mode":"loop",
      "zones":[{"id":1,"media_items":[{"mediaType":"video","mediaUrl":"u","id":"m","itemId":"i",
      "ad_slot":{"schedule":{"rules":[{"max_per_hour":2}]}}}]}]})"));
  ordered_json written = c->toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"playback_type", "campaign_id", "campaign_name", "resolution", "canvas",
                                            "campaign_schedule", "campaign_settings", "zones", "is_paused",
                                            "play_mode"}));
  const ordered_json& item = written["zones"][0]["mediaItems"][0];
  keys.clear();
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "schedule", "mediaType", "mediaUrl", "zones", "canvas", "id",
                                            "item_id"}));
  EXPECT_EQ(item["item_id"], "i");
  EXPECT_EQ(item["schedule"].dump(), R"({"always_play":true,"period":null,"restrictions":null})");
  EXPECT_TRUE(item["settings"].is_null());
  EXPECT_EQ(c->zones->at(0)->mediaItems->at(0)->adScheduleRules->size(), 1u);
  const ordered_json encoded = *c;  // a record handed to the encoder writes itself
  EXPECT_EQ(encoded, written);
  EXPECT_EQ(written["zones"][0].dump(),
            R"({"id":1,"x":null,"y":null,"width":null,"height":null,"mediaItems":[)" + item.dump() + "]}");
}

TEST(CampaignReaders, AMessageReadFromItsTextIsCutJustBeyondTheDepthBound) {
  // The message, its data, the campaign list and the campaign are four levels; play_mode's lists
  // make up the rest. The same text decoded first and read as a document is cut the same way.
  struct Case {
    int lists;
    bool cut;
  };
  for (const Case c : {Case{196, false}, Case{197, true}, Case{300, true}}) {
    const std::string text = message(R"("play_mode":)" + std::string(c.lists, '[') + std::string(c.lists, ']'));
    for (bool fromDocument : {false, true}) {
      testing::internal::CaptureStdout();
      auto campaign = (fromDocument ? campaignModelFromDocument(J(text)) : campaignModelFromJson(text))
                          ->data->playerCampaigns->at(0);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string mode = campaign->play_mode.value_or("");
      EXPECT_EQ(mode.find("null") != std::string::npos, c.cut) << c.lists << " lists, document " << fromDocument;
      EXPECT_EQ(out.find("Message nested deeper than 200 levels") != std::string::npos, c.cut) << c.lists;
      EXPECT_EQ(campaign->zones->size(), 1u);
    }
  }
}
