// Damaged state from an earlier run: a preferences file cut short comes back from its last good
// copy with the pairing and the content, and a stored content value that cannot be read, or that
// the content model refuses, is removed and asked for again.
#include <unistd.h>

#include "core/paths.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/preferences.hpp"
#include "utils/globle_variable.hpp"
#include "support/tls_server.hpp"

using lv::MqttState;

namespace lvtest {
namespace {

class DamagedState : public PlayerTest {
 protected:
  // A campaign of one picture on the CMS, stored as the content intake of a previous run left it.
  void storeContent() {
    cms().media().addFile("lobby.png", lvtest::patternBytes(7, 4000));
    nlohmann::json item = {{"id", "p"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("lobby.png")},
                           {"schedule", {{"always_play", true}}}};
    nlohmann::json campaign = {{"campaign_id", "c1"},
                               {"campaign_name", "Lobby"},
                               {"campaign_schedule", {{"always_play", true}}},
                               {"is_paused", false},
                               {"zones", {{{"id", 1}, {"mediaItems", {item}}}}}};
    nlohmann::json message = {{"action", "publish_campaign"},
                              {"data", {{"playerCampaigns", {campaign}}}},
                              {"_linux_cache_revision", "1800000000000000"}};
    lv::Preferences::instance().setString("jsonObj", message.dump());
    lv::Preferences::instance().setString("last_publish_campaign_payload", message.dump());
  }
};

TEST_F(DamagedState, ATruncatedPreferencesFileStartsThePlayerWithItsPairingAndContent) {
  cms().pairing().addDevice(kMachineId, "DMG01", true);
  storeSession("DMG01", true);
  storeContent();
  const std::string file = lv::Preferences::instance().filePath();
  lv::Preferences::instance().flush();
  ASSERT_EQ(::truncate(file.c_str(), lv::fileSize(file) / 2), 0);
  lv::Preferences::resetForTests();  // as at the next start

  startPlayer();
  EXPECT_EQ(model->playerCode, "DMG01");  // before any network answer
  ASSERT_TRUE(settle([&] { return model->state == MqttState::campaignScreen; })) << lv::mqttStateText(model->state);
  EXPECT_FALSE(sawState(MqttState::pairedScreen));
  EXPECT_EQ(debugLogCount("read its last good copy"), 1u);
}

TEST_F(DamagedState, AnUnreadableStoredContentIsRemovedAndAskedForAgain) {
  cms().pairing().addDevice(kMachineId, "DMG02", true);
  storeSession("DMG02", true);
  lv::Preferences::instance().setString("jsonObj", R"({"action":"publish_campaign","data":{"playerCamp)");
  lv::Preferences::resetForTests();

  size_t mark = mqtt().mark();
  startPlayer();
  ASSERT_TRUE(settle([&] { return actionFrom("DMG02", "request_playback", mark).has_value(); }));
  EXPECT_EQ(actionFrom("DMG02", "request_playback", mark)->payload, R"({"action":"request_playback","sender":"linux"})");
  EXPECT_FALSE(lv::Preferences::instance().containsKey("jsonObj"));
  EXPECT_EQ(debugLogCount("removed the unreadable stored value of 'jsonObj'"), 1u);

  // Asked once.
  letNetworkRun(500);
  EXPECT_EQ(mqtt().actions("DMG02", "request_playback", mark).size(), 1u);
}

TEST_F(DamagedState, StoredContentTheModelRefusesIsRemovedAndAskedForAgainAndSupervisionStarts) {
  struct Case {
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"a pause flag that is a text",
       R"({"action":"publish_campaign","data":{"playerCampaigns":[{"campaign_id":"c","is_paused":"false","zones":[]}]}})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = "DMR0" + std::to_string(++n);
    cms().pairing().addDevice(kMachineId, code, true);
    storeSession(code, true);
    lv::Preferences::instance().setString("jsonObj", c.stored);
    lv::Preferences::resetForTests();

    size_t mark = mqtt().mark();
    startPlayer();
    ASSERT_TRUE(settle([&] { return actionFrom(code, "request_playback", mark).has_value(); }));
    EXPECT_FALSE(lv::Preferences::instance().containsKey("jsonObj"));
    EXPECT_EQ(debugLogCount("removed the unreadable stored value of 'jsonObj'"), static_cast<size_t>(n));
    // The connectivity chain ran to its end.
    EXPECT_TRUE(settle([&] { return model->watchdogTimer && model->pairingRefreshTimer; }));
    stopPlayer();
  }
}

// A campaign list that is a readable value of another kind reads as no campaigns: the live
// message is taken in and answered "ok", so the same message stored is no damage. At the next
// start it stays, and nothing is asked for again.
TEST_F(DamagedState, StoredContentWhoseCampaignListIsNotAListIsKeptAsTheLiveOneWasAnsweredOk) {
  cms().pairing().addDevice(kMachineId, "DMK01", true);
  storeSession("DMK01", true);
  lv::Preferences::resetForTests();
  startPlayer();
  recordDeliveries();
  // The player's own device record came back: its command topic is subscribed.
  ASSERT_TRUE(settle([&] {
    for (const auto& payload : deliveries.commands)
      if (payload.find("\"player_details\"") != std::string::npos) return true;
    return false;
  }));
  size_t mark = mqtt().mark();
  const std::string syncId = mqtt().publishCampaign("DMK01", nlohmann::json{{"playerCampaigns", "oops"}});
  ASSERT_TRUE(settle([&] { return actionFrom("DMK01", "content_synced", mark).has_value(); }));
  nlohmann::json ack = nlohmann::json::parse(actionFrom("DMK01", "content_synced", mark)->payload);
  EXPECT_EQ(ack.value("status", ""), "ok") << ack.dump();
  EXPECT_EQ(ack.value("sync_id", ""), syncId);
  ASSERT_TRUE(lv::Preferences::instance().containsKey("jsonObj"));
  stopPlayer();

  lv::Preferences::resetForTests();  // as at the next start
  mark = mqtt().mark();
  startPlayer();
  EXPECT_TRUE(settle([&] { return model->watchdogTimer && model->pairingRefreshTimer; }));
  letNetworkRun(500);
  EXPECT_TRUE(lv::Preferences::instance().containsKey("jsonObj"));
  EXPECT_EQ(debugLogCount("removed the unreadable stored value of 'jsonObj'"), 0u);
  EXPECT_FALSE(actionFrom("DMK01", "request_playback", mark).has_value());
}

}  // namespace
}  // namespace lvtest
