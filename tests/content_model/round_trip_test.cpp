// A realistic campaign message (several campaigns, zones, compositions and an advertising slot)
// parses, normalises and writes back to the expected JSON.
#include <fstream>
#include <sstream>

#include "model_test_support.hpp"
#include "support/temp_home.hpp"

using namespace lv;

namespace {
std::string readData(const std::string& name) {
  std::ifstream in(lvtest::sourceDir() + "/tests/content_model/data/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
class RoundTrip : public cmtest::ModelTest {};
}  // namespace

TEST_F(RoundTrip, RealisticMessage) {
  const std::string message = readData("realistic_message.json");
  const std::string expected = readData("realistic_normalized.json");
  ASSERT_FALSE(message.empty());
  ASSERT_FALSE(expected.empty());

  testing::internal::CaptureStdout();
  CampaignResponsePtr parsed = campaignModelFromJson(message);
  CampaignResponsePtr result = normalizeCampaignResponse(parsed, ordered_json::parse(message));
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result->toJson().dump(2) + "\n", expected);
  EXPECT_EQ(console,
            "[Composition] Hydrating \"Promo\" (1 zone(s)) from registry (3 zone(s), id=composition_promo)\n"
            "[Composition] Adding \"Menu layout\" to rotation (1 zone(s), id=composition_menu)\n"
            "[Composition] Adding \"Extra board\" to rotation (2 zone(s), id=composition_extra)\n");

  std::vector<std::string> registered;
  for (const CampaignPtr& c : globalCompositionCampaigns()) registered.push_back(*c->campaign_id);
  EXPECT_EQ(registered, (std::vector<std::string>{"composition_menu", "composition_menu-canvas", "composition_promo",
                                                  "composition_extra", "c-menu"}));

  const CampaignList& campaigns = *result->data->playerCampaigns;
  // The two-zone player campaign is registered as the parsed record; its normalised copy (with
  // the composition filled in) shares the zone that did not change. The hydrated campaign
  // shares the registry's zones and keeps its own tags.
  EXPECT_EQ(globalCompositionCampaigns()[4], parsed->data->playerCampaigns->at(1));
  EXPECT_NE(campaigns[1], parsed->data->playerCampaigns->at(1));
  EXPECT_EQ(campaigns[1]->zones->at(1), globalCompositionCampaigns()[4]->zones->at(1));
  EXPECT_EQ(campaigns[2]->zones->at(0), globalCompositionCampaigns()[2]->zones->at(0));
  EXPECT_EQ(*campaigns[2]->player_tags, std::vector<std::string>{"promo"});
  EXPECT_TRUE(campaigns[2]->isOnDemand());
  EXPECT_EQ(*campaigns[0]->player_tags, (std::vector<std::string>{"lobby", " entrance "}));
  // The menu board's composition item shows the registered layout's zones, the same records.
  const MediaItemPtr& menu = campaigns[1]->zones->at(0)->mediaItems->at(0);
  const CampaignPtr& layout = globalCompositionCampaigns()[0];
  EXPECT_EQ(menu->zones->at(0)->id, layout->zones->at(0)->id);
  const MediaItemPtr& canvas = menu->zones->at(0)->mediaItems->at(0);
  EXPECT_EQ(canvas->zones->at(2), layout->zones->at(0)->mediaItems->at(0)->zones->at(2));
  ASSERT_TRUE(canvas->zones->at(0)->mediaItems->at(0)->dataFeed);
  EXPECT_EQ(canvas->zones->at(0)->mediaItems->at(0)->dataFeed->dump(), R"({"feedId":"menu","field":"title"})");
  // The advertising slot keeps its frequency rules (not written).
  ASSERT_TRUE(campaigns[0]->zones->at(0)->mediaItems->at(1)->adScheduleRules);
}
