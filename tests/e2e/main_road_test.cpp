// The main road, end to end: a real player process on a private X server against the local
// CMS and broker. Pairing with the code on screen, a published campaign downloaded and played,
// playback through a broker outage, and a new campaign replacing the old one.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/cms_fixture.hpp"
#include "support/display_shots.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"
#include "core/paths.hpp"
#include "services/linux_kiosk_cache.hpp"
#include "services/linux_kiosk_model.hpp"

namespace {

using lvtest::binaryDir;
using lvtest::differingPixels;
using lvtest::meanColour;
using lvtest::PlayerProcess;
using lvtest::runCapture;
using lvtest::screenshot;

// Copies the player's output and debug log and the broker's log into <build>/e2e-logs/<run>/
// when the test ends, so a failed run can be read afterwards.
class KeptLogs {
 public:
  KeptLogs(std::string home, std::string brokerDir) : home_(std::move(home)), brokerDir_(std::move(brokerDir)) {}
  ~KeptLogs() {
    std::string dir = binaryDir() + "/e2e-logs/run-" + std::to_string(g_get_real_time() / 1000000) + "-" +
                      std::to_string(getpid());
    lv::makeDirs(dir);
    for (const std::string& file : {home_ + "/player.log", home_ + "/player.log.err",
                                    home_ + "/.local/share/lumenvia-player/lumenvia_debug.log",
                                    brokerDir_ + "/mosquitto.log"})
      runCapture("cp '" + file + "' '" + dir + "/' 2>/dev/null");
    std::printf("player and broker logs kept in %s\n", dir.c_str());
  }

 private:
  std::string home_, brokerDir_;
};

class MainRoadTest : public lvtest::CmsFixture {};

TEST_F(MainRoadTest, PairsPlaysSurvivesAnOutageAndTakesANewCampaign) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  const std::string shots = home.path("shots");
  lv::makeDirs(shots);

  cms().pairing().setAutoPairAfter(std::nullopt);
  cms().pairing().setNextPlayerCode("E2E7Q4");
  stack().makeSampleContent();

  KeptLogs kept(home.dir(), stack().stateDir() + "/broker");
  PlayerProcess player(home.dir(), home.path("player.log"));
  ASSERT_TRUE(player.started());

  // 1. A fresh device asks for its registration and shows the code with its QR code.
  ASSERT_TRUE(waitForRequests("player/connection/", 1, 30000));
  std::string qr;
  env().waitUntil([&] {
    lvtest::pumpLoop(250);  // the simulator answers the pairing check on this loop
    qr = runCapture("zbarimg -q '" + screenshot(shots, "pairing") + "' 2>/dev/null");
    return qr.find("E2E7Q4") != std::string::npos;
  }, 20000);
  EXPECT_NE(qr.find("E2E7Q4"), std::string::npos) << "QR read: " << qr;

  // 2. Paired in the CMS: the next poll connects the player.
  cms().pairing().pair("E2E7Q4");
  ASSERT_TRUE(waitForPlayerStatus("E2E7Q4", "online", 40000).has_value());

  // 3. publish_campaign: media arrive through the cache and the CMS gets "ok".
  size_t from = mqtt().mark();
  mqtt().publishCampaign("E2E7Q4", stack().loadCampaign(stack().mediaDir() + "/campaign.json"));
  auto ack = waitForAction("E2E7Q4", "content_synced", 60000, from);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->json().value("status", ""), "ok") << ack->payload;
  EXPECT_GE(cms().log().to("/media/clip.mp4").size(), 1u);
  EXPECT_GE(cms().log().to("/media/landscape.png").size(), 1u);

  // 4. Each zone shows its content at its rectangle; the video zone moves. A busy machine
  // takes its time to put the first frames up: the screen is watched until they are there.
  std::string a;
  std::array<double, 3> imageZone{};
  env().waitUntil([&] {
    lvtest::pumpLoop(250);  // the simulator's side runs between two looks
    a = screenshot(shots, "campaign-a");
    imageZone = meanColour(a, 1280 + 80, 40, 480, 280);
    return imageZone[2] > imageZone[0] + 40;
  }, 30000);
  // The first image of that zone is a blue gradient.
  EXPECT_GT(imageZone[2], imageZone[0] + 40) << "image zone shows no image";
  lvtest::pumpLoop(1000);
  std::string b;
  env().waitUntil([&] {
    lvtest::pumpLoop(250);  // the simulator's side runs between two looks
    b = screenshot(shots, "campaign-b");
    return differingPixels(a, b, 0, 0, 1280, 720) > 1000;
  }, 20000);
  EXPECT_GT(differingPixels(a, b, 0, 0, 1280, 720), 1000) << "video zone did not change";

  // 5. The broker goes away for 60 s: playback goes on.
  stack().broker().stop();
  lvtest::pumpLoop(60000);
  std::string during = screenshot(shots, "outage");
  auto during0 = meanColour(during, 1280 + 80, 40, 480, 280);
  EXPECT_GT(during0[0] + during0[1] + during0[2], 30) << "content left the screen during the outage";

  // 6. The broker returns: the player reconnects and republishes its online status. The CMS's
  // own session also comes back and is handed the retained status again, which may still be an
  // "online" from before the outage: only a record stamped after the restart counts.
  size_t beforeReturn = mqtt().mark();
  const int64_t restartedAtMs = g_get_real_time() / 1000;
  stack().broker().restart();
  bool online = env().waitUntil([&] {
    for (size_t i = beforeReturn; i < mqtt().received().size(); ++i) {
      const auto& m = mqtt().received()[i];
      if (m.topic != "E2E7Q4/player_status") continue;
      auto record = m.json();
      if (record.is_object() && record.value("status", "") == "online" && record.value("ts", int64_t(0)) >= restartedAtMs)
        return true;
    }
    return false;
  }, 90000);
  ASSERT_TRUE(online) << "no fresh online status after the broker came back";

  // 7. A new campaign of one full-screen image replaces the old one on screen.
  nlohmann::json next = stack().loadCampaign(stack().mediaDir() + "/campaign.json");
  auto& campaign = next["data"]["playerCampaigns"][0];
  campaign["campaign_id"] = "second";
  campaign["campaign_name"] = "Second";
  nlohmann::json zone = campaign["zones"][1];
  zone["x"] = 0;
  zone["y"] = 0;
  zone["width"] = 1920;
  zone["height"] = 1080;
  zone["mediaItems"] = nlohmann::json::array({zone["mediaItems"][0]});
  campaign["zones"] = nlohmann::json::array({zone});
  from = mqtt().mark();
  mqtt().publishCampaign("E2E7Q4", next);
  auto ack2 = waitForAction("E2E7Q4", "content_synced", 60000, from);
  ASSERT_TRUE(ack2.has_value());
  EXPECT_EQ(ack2->json().value("status", ""), "ok") << ack2->payload;
  std::string c;
  env().waitUntil([&] {
    lvtest::pumpLoop(250);  // the simulator's side runs between two looks
    c = screenshot(shots, "second");
    return differingPixels(b, c, 0, 0, 1280, 720) > 100000;
  }, 30000);
  EXPECT_GT(differingPixels(b, c, 0, 0, 1280, 720), 100000) << "the old campaign is still on screen";
}

}  // namespace

namespace {

class KioskRoadTest : public lvtest::CmsFixture {};

// A kiosk campaign through the real player: a cached schedule resumes at start but leaves the
// pairing code visible; once paired the kiosk page (behind the simulator's private authority)
// covers signage; clearing the schedule over MQTT brings signage back.
// The resumed schedule may start its page on the screens before the CMS has answered (the
// connecting screen is not the pairing code), so the page may have been asked for before the
// code appears: what counts is that the code stays visible and that pairing loads the page anew.
// The simulator serves the page on this test's main loop, so every look at the screen first
// lets that loop run.
TEST_F(KioskRoadTest, TheKioskPageCoversSignageButNeverThePairingCode) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  const std::string shots = home.path("shots");
  lv::makeDirs(shots);
  cms().pairing().setAutoPairAfter(std::nullopt);
  cms().pairing().setNextPlayerCode("K105K1");
  // The CMS is slow to answer the first pairing check: the resumed page starts on the
  // connecting screen and has to leave when the code comes.
  cms().script("player/connection/", lvsim::ScriptedAnswer::delayed(6000));

  const std::string pageUrl = "https://localhost:" + std::to_string(cms().port()) + "/media/kiosk.html";
  cms().media().addFile("kiosk.html",
                        "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}</style>"
                        "</head><body><script>addEventListener('load', function () { document.title = 'lqk:ready'; });"
                        "</script></body></html>");
  nlohmann::json doc{{"version_id", "kv1"}, {"document", {{"schemaVersion", 1}}}};
  cms().media().addFile("kv1.json", doc.dump());
  nlohmann::json payload{{"campaign_id", "K"}, {"name", "Kiosk"}, {"version_id", "kv1"}, {"version_no", 1},
                         {"published_at", "2025-01-01"}, {"url", cms().mediaUrl("kv1.json")}, {"player_url", pageUrl}};
  {
    // The schedule and document a previous run left in the kiosk folder.
    auto entry = lv::KioskScheduleEntry::fromJson(payload);
    ASSERT_TRUE(entry.has_value());
    lv::KioskScheduleSet set;
    set.campaigns.push_back(*entry);
    lv::KioskCache cache = lv::KioskCache::standard();
    lvtest::waitFor(cache.saveSchedule(set));
    lvtest::waitFor(cache.saveDocument(entry->payload, doc.dump()));
  }

  KeptLogs kept(home.dir(), stack().stateDir() + "/broker");
  PlayerProcess player(home.dir(), home.path("player.log"));
  ASSERT_TRUE(player.started());
  ASSERT_TRUE(waitForRequests("player/connection/", 1, 30000));
  std::string qr;
  env().waitUntil([&] {
    lvtest::pumpLoop(250);  // the simulator answers the pairing check on this loop
    qr = runCapture("zbarimg -q '" + screenshot(shots, "pairing") + "' 2>/dev/null");
    return qr.find("K105K1") != std::string::npos;
  }, 30000);
  EXPECT_NE(qr.find("K105K1"), std::string::npos) << "the pairing code is covered; QR read: " << qr;
  lvtest::pumpLoop(2000);
  qr = runCapture("zbarimg -q '" + screenshot(shots, "pairing-later") + "' 2>/dev/null");
  EXPECT_NE(qr.find("K105K1"), std::string::npos) << "the pairing code was covered later; QR read: " << qr;
  const size_t pageLoadsBeforePairing = cms().log().count("/media/kiosk.html");

  cms().pairing().pair("K105K1");
  ASSERT_TRUE(waitForPlayerStatus("K105K1", "online", 40000).has_value());
  ASSERT_TRUE(waitForRequests("/media/kiosk.html", pageLoadsBeforePairing + 1, 30000));
  std::array<double, 3> kiosk{};
  env().waitUntil([&] {
    lvtest::pumpLoop(250);
    kiosk = meanColour(screenshot(shots, "kiosk"), 760, 340, 400, 400);
    return kiosk[1] > 200 && kiosk[0] < 40;
  }, 20000);
  EXPECT_GT(kiosk[1], 200) << "the kiosk page is not on screen";
  EXPECT_LT(kiosk[0], 40);

  mqtt().publish("K105K1/kiosk", R"({"action":"clear_kiosk_campaign"})");
  std::array<double, 3> after{};
  env().waitUntil([&] {
    lvtest::pumpLoop(250);
    after = meanColour(screenshot(shots, "signage"), 760, 340, 400, 400);
    return after[1] < 150;
  }, 30000);
  EXPECT_LT(after[1], 150) << "the kiosk page stayed after its schedule ended";
}

}  // namespace
