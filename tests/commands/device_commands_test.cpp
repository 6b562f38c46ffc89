// Reboot, settings, the service hand-overs and the deletion of the player by the CMS.
#include "commands/commands_fixture.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "utils/globle_variable.hpp"

namespace lvtest {
namespace {

class DeviceCommands : public CommandsTest {};

TEST_F(DeviceCommands, RebootReportsWhatSystemdAnswered) {
  startPairedPlayer("BOOT01", std::nullopt);
  model->deviceInfo["hardware_details"]["model"] = "NUC11";
  struct Case {
    ScriptedRunner::Answer systemctl;
    std::string result;
    std::vector<std::string> console;  // lines the attempt printed, in order
  };
  const std::vector<Case> cases = {
      {{1, "", "Access denied"}, R"({"success":false,"action":"reboot_result","message":"Error: Access denied"})",
       {"Attempting to restart the device...\n", "Exit code: 1\n", "Stdout: \n", "Stderr: Access denied\n"}},
      {{0, "Rebooting.", ""},
       R"({"success":true,"action":"reboot_result","message":"Reboot command executed successfully"})",
       {"Attempting to restart the device...\n", "Exit code: 0\n", "Stdout: Rebooting.\n", "Stderr: \n"}},
  };
  for (const auto& c : cases) {
    runner.answers["systemctl"] = c.systemctl;
    size_t mark = mqtt().mark();
    testing::internal::CaptureStdout();
    command({{"action", "action_reboot"}});
    bool answered = settle([&] { return !published("reboot_result", mark).empty(); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    size_t at = 0;
    for (const auto& line : c.console) {
      at = out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in\n" << out;
    }
    EXPECT_EQ(published("reboot_result", mark).front().payload, c.result);
    EXPECT_EQ(runner.callsOf("systemctl").back(), (std::vector<std::string>{"systemctl", "--no-ask-password", "reboot"}));

    ASSERT_TRUE(settle([&] { return !published("player_logs", mark).empty(); }));
    auto record = lv::ordered_json::parse(published("player_logs", mark).front().payload);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "log", "name", "type", "date_time"}));
    EXPECT_EQ(record["log"], "Action Reboot");
    EXPECT_EQ(record["name"], "Player NUC11");
    EXPECT_EQ(record["type"], "info");
    EXPECT_FALSE(lv::contains(record["date_time"].get<std::string>(), "Z"));
  }
}

TEST_F(DeviceCommands, SetupAppliesOnlyASettingsMapAndThenRepublishesTheDeviceRecord) {
  startPairedPlayer("SETUP1", std::nullopt);
  letNetworkRun();

  size_t mark = mqtt().mark();
  command({{"action", "action_setup_player"}, {"settings", {1, 2}}});
  letNetworkRun(800);
  EXPECT_TRUE(published("settings_applied", mark).empty());
  EXPECT_FALSE(lv::LinuxConfiguration::instance().values.contains("hide_no_campaign_messages"));

  command({{"action", "action_setup_player"}, {"settings", {{"hide_no_campaign_messages", true}}}});
  ASSERT_TRUE(settle([&] { return !published("settings_applied", mark).empty(); }));
  auto ack = published("settings_applied", mark).front();
  EXPECT_EQ(ack.qos, 1);
  EXPECT_FALSE(ack.retained);
  EXPECT_EQ(ack.json()["results"]["hide_no_campaign_messages"]["status"], "applied");
  EXPECT_EQ(lv::LinuxConfiguration::instance().values["hide_no_campaign_messages"], true);

  // The device record follows the acknowledgement.
  ASSERT_TRUE(settle([&] {
    for (const auto& m : published("player_details", mark))
      if (m.receivedAtMs >= ack.receivedAtMs) return true;
    return false;
  }));
  auto record = published("player_details", mark).back();
  EXPECT_EQ(record.qos, 0);
  EXPECT_FALSE(record.retained);
  EXPECT_EQ(record.json()["device_resolution"]["resolution"], "(1920,1080)");
  EXPECT_EQ(record.json()["player_version"], "Version: v103");
}

TEST_F(DeviceCommands, ServiceHandOvers) {
  startPairedPlayer("HAND01", std::nullopt);

  command({{"action", "update_player_attributes"},
           {"data", {{"attrs", {{"floor", {{"value", "3"}, {"updated_at", "2027-01-01T00:00:00Z"}}}}}}}});
  ASSERT_TRUE(settle([&] { return lv::PlayerAttributes::instance().find("floor") != nullptr; }));
  EXPECT_EQ(lv::PlayerAttributes::instance().find("floor")->value, "3");

  command({{"action", "publish_player_plugins"},
           {"data", {{"plugins", {{{"instance_id", "weather"}, {"url", "https://plugins.example/weather"}}}}}}});
  ASSERT_TRUE(settle([&] { return lv::LinuxPlugins::instance().specs.size() == 1; }));
  EXPECT_EQ(lv::LinuxPlugins::instance().specs[0].instanceId, "weather");

  // Without a report to repeat nothing goes out; with one, it goes out as it was.
  size_t mark = mqtt().mark();
  command({{"action", "request_now_playing"}});
  letNetworkRun(600);
  EXPECT_TRUE(published("now_playing", mark).empty());
  lv::ordered_json report;
  report["action"] = "now_playing";
  report["campaign_id"] = "c-7";
  model->lastNowPlaying = report;
  command({{"action", "request_now_playing"}});
  ASSERT_TRUE(settle([&] { return !published("now_playing", mark).empty(); }));
  EXPECT_EQ(published("now_playing", mark).front().json()["campaign_id"], "c-7");
}

TEST_F(DeviceCommands, DeleteForgetsTheRegistrationKeepsStateFilesAndPairsAgain) {
  startPairedPlayer("DEL001", std::nullopt);

  // What the registration left behind: attributes, plugins, settings, stored and held content,
  // unacknowledged triggers, and state files on disk.
  lv::PlayerAttributes::instance().applyFromCms(
      lv::json{{"attrs", {{"zone", {{"value", "north"}, {"updated_at", "2027-01-01T00:00:00Z"}}}}}});
  lv::LinuxPlugins::instance().update(lv::json{{"plugins", {{{"instance_id", "p1"}, {"url", "https://p.example/"}}}}});
  ASSERT_EQ(lv::LinuxPlugins::instance().specs.size(), 1u);
  command({{"action", "action_setup_player"}, {"settings", {{"hide_no_campaign_messages", true}}}});
  ASSERT_TRUE(settle([&] { return !published("settings_applied").empty(); }));
  ASSERT_TRUE(lv::Preferences::instance().containsKey("linux_configuration"));
  lv::json held = {{"action", "publish_campaign"}, {"sync_id", "held-1"}, {"data", lv::json::object()}};
  lv::json triggers = {{"action", "create_interactivity"}, {"sync_id", "trig-1"}};
  auto& prefs = lv::Preferences::instance();
  prefs.setString("jsonObj", held.dump());
  prefs.setString("last_publish_campaign_payload", held.dump());
  prefs.setString("linux_deferred_content", held.dump());
  prefs.setString("linux_pending_triggers", triggers.dump());
  model->deferredContent = held;
  model->pendingTriggers = triggers;
  const std::string stateDir = lv::Paths::get().stateDir;
  const std::vector<std::string> stateFiles = {"pop/queue.json", "media-cache/0a1b2c", "kiosk/docs/welcome.html"};
  for (const auto& file : stateFiles) {
    std::string path = lv::joinPath(stateDir, file);
    ASSERT_TRUE(lv::makeDirs(lv::parentDir(path)));
    ASSERT_TRUE(lv::writeFileAtomic(path, "kept"));
  }

  // The CMS deleted the screen: it is unknown there now and gets a new code.
  ASSERT_TRUE(cms().pairing().remove("DEL001"));
  cms().pairing().setNextPlayerCode("DEL002");
  size_t mark = mqtt().mark();
  size_t pairingBefore = cms().log().count("player/connection/");
  command({{"action", "action_delete"}});

  ASSERT_TRUE(settle([&] { return model->playerCode == "DEL002" && model->state == lv::MqttState::pairedScreen; }));
  EXPECT_GT(cms().log().count("player/connection/"), pairingBefore);
  EXPECT_EQ(lv::currentPlayerCode(), "DEL002");

  ASSERT_TRUE(settle([&] { return mqtt().findAction("DEL001", "player_logs", mark).has_value(); }));
  auto deleted = mqtt().findAction("DEL001", "player_logs", mark);
  EXPECT_EQ(deleted->json()["log"], "Action Delete");
  EXPECT_EQ(deleted->json()["name"], "Player ");

  EXPECT_EQ(lv::PlayerAttributes::instance().size(), 0u);
  EXPECT_TRUE(lv::LinuxPlugins::instance().specs.empty());
  for (const char* key : {"jsonObj", "last_publish_campaign_payload", "linux_deferred_content",
                          "linux_pending_triggers", "linux_configuration"})
    EXPECT_FALSE(prefs.containsKey(key)) << key;
  EXPECT_FALSE(model->deferredContent.has_value());
  EXPECT_FALSE(model->pendingTriggers.has_value());
  EXPECT_TRUE(lv::LinuxConfiguration::instance().values.empty());
  EXPECT_EQ(model->paired, false);
  EXPECT_TRUE(model->storedMessage.empty());
  EXPECT_TRUE(lv::contains(prefs.getString("apiResponse").value_or(""), "DEL002"));

  for (const auto& file : stateFiles)
    EXPECT_EQ(lv::readFileText(lv::joinPath(stateDir, file)).value_or(""), "kept") << file;

  // Settings of the old registration are not written back by later work of the store.
  advance(std::chrono::seconds(40));
  EXPECT_FALSE(prefs.containsKey("linux_configuration"));
}

TEST_F(DeviceCommands, ManagementTickHandsSpooledIncidentsToTheSession) {
  startPairedPlayer("DIAG01", std::nullopt);
  letNetworkRun();
  size_t mark = mqtt().mark();
  auto spool = [] {
    return lv::Preferences::instance().getStringList(lv::LinuxDiagnostics::kSpoolKey).value_or(std::vector<std::string>{});
  };
  auto recorded = lv::LinuxDiagnostics::instance().record("Disk almost full", "warning");
  ASSERT_TRUE(settle([&] { return !spool().empty(); }));

  advance(lv::Millis(31000));
  ASSERT_TRUE(settle([&] {
    for (const auto& m : published("player_logs", mark))
      if (m.json()["log"] == "Disk almost full") return true;
    return false;
  }));
  for (const auto& m : published("player_logs", mark)) {
    if (m.json()["log"] != "Disk almost full") continue;
    EXPECT_EQ(m.json()["type"], "warning");
    EXPECT_FALSE(m.retained);
  }
  EXPECT_TRUE(settle([&] { return spool().empty(); }));
}

}  // namespace
}  // namespace lvtest
