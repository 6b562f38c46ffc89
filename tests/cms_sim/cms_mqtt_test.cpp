// The CMS on the broker (commands out, the player's messages recorded), the fixture's
// environment for the code under test, and the generated sample content.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "cms_sim/demo_director.hpp"
#include "cms_sim/glib_loop.hpp"
#include "https_fetch.hpp"
#include "support/cms_fixture.hpp"

namespace {

using nlohmann::json;

class CmsMqttTest : public lvtest::CmsFixture {
 protected:
  // A stand-in for the player: its own MQTT 5 session with a last will, subscribed to "<code>".
  std::unique_ptr<lvsim::PahoClient> player(const std::string& code, std::vector<lvsim::MqttMessage>* inbox) {
    lvsim::PahoOptions o;
    o.url = std::getenv("LUMENVIA_MQTT_URL");
    o.caFile = std::getenv("LUMENVIA_CA_FILE");
    o.clientId = "lq_linux_00112233aabbccdd";
    o.will = lvsim::MqttWill{code + "/player_status", R"({"status":"offline"})", 1, true};
    auto c = std::make_unique<lvsim::PahoClient>(o);
    c->onMessage = [inbox](const lvsim::MqttMessage& m) { inbox->push_back(m); };
    bool done = false, ok = false;
    c->connect([&](bool success, const std::string&) { done = true, ok = success; });
    EXPECT_TRUE(env().waitUntil([&] { return done; }) && ok);
    done = false;
    c->subscribe(code, 1, [&](bool success, const std::string&) { done = true, ok = success; });
    EXPECT_TRUE(env().waitUntil([&] { return done; }) && ok);
    return c;
  }
};

TEST_F(CmsMqttTest, PublishesCommandsAndRecordsWhatThePlayerPublishes) {
  std::vector<lvsim::MqttMessage> inbox;
  auto p = player("DEMO01", &inbox);
  p->publish("DEMO01/player_status", R"({"status":"online","session":"abcdef0123456789","ts":1})", 1, true);
  auto status = waitForPlayerStatus("DEMO01");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["session"], "abcdef0123456789");
  EXPECT_TRUE(mqtt().on("DEMO01/player_status").at(0).retained);

  json data = json::object({{"success", true}, {"playerCampaigns", json::array()}});
  const std::string syncId = mqtt().publishCampaign("DEMO01", data);
  mqtt().publishSettings("DEMO01", json::object({{"volume", 30}}));
  ASSERT_TRUE(env().waitUntil([&] { return inbox.size() >= 2; }));
  auto campaign = inbox[0].json();
  EXPECT_EQ(campaign["action"], "publish_campaign");
  EXPECT_EQ(campaign["sync_id"], syncId);
  EXPECT_EQ(campaign["sender"], "cms");
  EXPECT_EQ(campaign["data"], data);
  EXPECT_EQ(inbox[0].qos, 1);
  EXPECT_FALSE(inbox[0].retained);
  EXPECT_EQ(inbox[1].json()["action"], "action_setup_player");
  EXPECT_EQ(inbox[1].json()["settings"]["volume"], 30);

  // The player's answer is recorded; the CMS's own commands are not.
  const size_t mark = mqtt().mark();
  json ack = json::object({{"action", "content_synced"}, {"status", "ok"}, {"received_action", "publish_campaign"},
                           {"sync_id", syncId}, {"sender", "Linux"}});
  p->publish("DEMO01", ack.dump(), 1, false);
  auto got = waitForAction("DEMO01", "content_synced", 10000, mark);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json()["sync_id"], syncId);
  EXPECT_TRUE(mqtt().actions("DEMO01", "publish_campaign").empty());
  EXPECT_EQ(mqtt().sent().size(), 2u);

  // The player leaves with its will: the broker publishes it, retained.
  bool left = false;
  p->disconnect([&](bool, const std::string&) { left = true; }, /*reasonCode=*/0x04);
  EXPECT_TRUE(waitForPlayerStatus("DEMO01", "offline"));
  EXPECT_TRUE(left);
}

TEST_F(CmsMqttTest, TheCmsSessionComesBackAfterTheConnectionDrops) {
  std::vector<lvsim::MqttMessage> inbox;
  auto p = player("DEMO02", &inbox);
  stack().broker().restart();  // drops both the player's and the CMS's connection
  ASSERT_TRUE(env().waitUntil([&] { return !mqtt().ready(); }, lvtest::kEventBoundMs));
  ASSERT_TRUE(env().waitUntil([&] { return mqtt().ready(); }, lvtest::kEventBoundMs));
  p = player("DEMO02", &inbox);
  p->publish("DEMO02", R"({"action":"player_details"})", 1, false);
  EXPECT_TRUE(waitForAction("DEMO02", "player_details"));
}

TEST(CmsEnvironmentTest, PointsTheCodeUnderTestAtTheSimulatorAndRestoresTheEnvironment) {
  setenv("LUMENVIA_API_BASE", "https://example.invalid/v1/", 1);
  unsetenv("LUMENVIA_CA_FILE");
  {
    lvtest::CmsEnvironment env;
    EXPECT_EQ(std::string(std::getenv("LUMENVIA_API_BASE")), env.cms().baseUrl());
    EXPECT_EQ(std::string(std::getenv("LUMENVIA_MQTT_URL")), env.stack().mqttUrl());
    EXPECT_EQ(std::string(std::getenv("LUMENVIA_CA_FILE")), env.stack().caFile());
    EXPECT_EQ(env.cms().baseUrl().substr(env.cms().baseUrl().size() - 4), "/v1/");
  }
  EXPECT_EQ(std::string(std::getenv("LUMENVIA_API_BASE")), "https://example.invalid/v1/");
  EXPECT_EQ(std::getenv("LUMENVIA_CA_FILE"), nullptr);
  unsetenv("LUMENVIA_API_BASE");
}

TEST(CmsEnvironmentTest, ParallelStacksUseTheirOwnPortsAndFolders) {
  lvtest::CmsEnvironment a, b;
  std::set<int> ports = {a.cms().port(), a.stack().bridge().port(), a.stack().broker().env().wssPort,
                         b.cms().port(), b.stack().bridge().port(), b.stack().broker().env().wssPort};
  EXPECT_EQ(ports.size(), 6u);
  EXPECT_NE(a.stack().stateDir(), b.stack().stateDir());
}

TEST_F(CmsMqttTest, SampleContentIsGeneratedAndServed) {
  stack().makeSampleContent();
  json message = stack().loadCampaign(stack().mediaDir() + "/campaign.json");
  EXPECT_EQ(message["action"], "publish_campaign");
  const auto& campaigns = message["data"]["playerCampaigns"];
  ASSERT_EQ(campaigns.size(), 1u);
  ASSERT_GE(campaigns[0]["zones"].size(), 4u);

  std::set<std::string> types;
  for (const auto& zone : campaigns[0]["zones"]) {
    for (const auto& item : zone["mediaItems"]) {
      types.insert(item["mediaType"]);
      const std::string url = item["mediaUrl"];
      if (url.empty()) continue;
      ASSERT_EQ(url.rfind(cms().mediaBase(), 0), 0u) << url;
      simtest::Fetch f;
      f.url = url;
      auto got = simtest::fetch(f, stack().caFile());
      EXPECT_EQ(got.status, 200) << url;
      EXPECT_GT(got.body.size(), 100u) << url;
    }
  }
  EXPECT_EQ(types, (std::set<std::string>{"video", "image", "image/svg+xml", "text/html", "text"}));
  // The clip is H.264 in an MP4 container; the images are what their names say.
  auto header = [&](const std::string& name) {
    simtest::Fetch f;
    f.url = cms().mediaUrl(name);
    return simtest::fetch(f, stack().caFile()).body.substr(0, 12);
  };
  EXPECT_EQ(header("clip.mp4").substr(4, 4), "ftyp");
  EXPECT_EQ(header("landscape.png").substr(1, 3), "PNG");
  EXPECT_EQ(header("poster.jpg").substr(0, 3), "\xff\xd8\xff");
  EXPECT_EQ(header("banner.webp").substr(8, 4), "WEBP");
}

// The demo's operator: a new screen is paired by itself and gets the campaign once online.
TEST_F(CmsMqttTest, DemoDirectorPairsAndPublishesTheCampaignOnceThePlayerIsOnline) {
  stack().makeSampleContent();
  lvsim::DemoDirector director(stack(), stack().mediaDir() + "/campaign.json", 0);
  std::vector<std::string> lines;
  director.onLog = [&](const std::string& l) { lines.push_back(l); };

  simtest::Fetch pairing;
  pairing.method = "POST";
  pairing.url = cms().baseUrl() + "player/connection/";
  pairing.body = R"({"platform":"linux","uuid":"demo-machine"})";
  auto answer = json::parse(simtest::fetch(pairing, stack().caFile()).body);
  ASSERT_EQ(answer["paired"], true);
  const std::string code = answer["player_code"];

  std::vector<lvsim::MqttMessage> inbox;
  auto p = player(code, &inbox);
  p->publish(code + "/player_status", R"({"status":"online","session":"s1","ts":1})", 1, true);
  ASSERT_TRUE(env().waitUntil([&] { return !inbox.empty(); }));
  auto campaign = inbox[0].json();
  EXPECT_EQ(campaign["action"], "publish_campaign");
  const std::string url = campaign["data"]["playerCampaigns"][0]["zones"][0]["mediaItems"][0]["mediaUrl"];
  EXPECT_EQ(url, cms().mediaUrl("clip.mp4"));
  EXPECT_EQ(director.publishedTo(), std::set<std::string>{code});

  // Once per player: coming online again publishes nothing more; an unknown code gets nothing.
  p->publish(code + "/player_status", R"({"status":"online","session":"s2","ts":2})", 1, true);
  p->publish("UNKNOWN/player_status", R"({"status":"online","session":"s3","ts":3})", 1, true);
  env().waitUntil([&] { return mqtt().on("UNKNOWN/player_status").size() == 1; });
  env().waitUntil([] { return false; }, 300);
  EXPECT_EQ(inbox.size(), 1u);
  EXPECT_EQ(mqtt().sent().size(), 1u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[http] POST /v1/player/connection/"), lines.end());
}

}  // namespace
