// The settings store: revisions and scopes, resets, results, persistence and start.
#include "platform/preferences.hpp"
#include "settings_fixture.hpp"
#include "utils/transitions.hpp"

using lv::ordered_json;
using lvtest::Args;

namespace {

class SettingsStore : public lvtest::SettingsTest {
 protected:
  size_t setVolumeCalls() {
    size_t n = 0;
    for (auto& c : calls("wpctl"))
      if (!c.empty() && c[0] == "set-volume") ++n;
    return n;
  }
};

TEST_F(SettingsStore, RevisionAppliedTwiceIsANoOpAcknowledgement) {
  startStore();
  ordered_json first = apply(ordered_json::parse(R"({"configuration_revision": 5, "volume": 30})"));
  EXPECT_EQ(first["revision"], 5);
  EXPECT_EQ(setVolumeCalls(), 1u);
  ordered_json again = apply(ordered_json::parse(R"({"configuration_revision": 5.7, "volume": 60})"));
  EXPECT_EQ(setVolumeCalls(), 1u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again.dump(),
            R"({"action":"settings_applied","revision":5,"results":{"volume":{"status":"applied","value":30,"message":""}},"sender":"Linux"})");
  EXPECT_EQ(config->values["volume"], 30);
}

TEST_F(SettingsStore, WithoutRevisionAppliedKeysAreSkippedAndFailedOnesTriedAgain) {
  fakes.add("wpctl", "echo 'no sink' >&2; exit 1");
  startStore();
  apply(ordered_json::parse(R"({"volume": 30, "touch_feedback": true})"));
  EXPECT_EQ(result("volume"), ordered_json::parse(R"({"status":"failed","message":"Bad state: wpctl: no sink"})"));
  EXPECT_FALSE(config->values.contains("volume"));

  fakes.add("wpctl");
  forgetCalls("wpctl");
  apply(ordered_json::parse(R"({"volume": 30, "touch_feedback": true})"));
  EXPECT_EQ(result("volume")["status"], "applied");
  EXPECT_EQ(setVolumeCalls(), 1u);
  apply(ordered_json::parse(R"({"volume": 30})"));
  EXPECT_EQ(setVolumeCalls(), 1u);
  EXPECT_EQ(config->revision, 0);
}

TEST_F(SettingsStore, NewRegistrationScopeStartsTheRevisionAgain) {
  startStore();
  apply(ordered_json::parse(R"({"configuration_revision": 9, "touch_feedback": true})"), "production:A");
  ordered_json ack = apply(ordered_json::parse(R"({"configuration_revision": 1, "touch_feedback": false})"), "production:B");
  EXPECT_EQ(ack["revision"], 1);
  EXPECT_EQ(config->registrationScope, "production:B");
  EXPECT_FALSE(config->touchFeedback());
  // The same scope again with an older revision changes nothing; an empty scope keeps it.
  apply(ordered_json::parse(R"({"configuration_revision": 1, "touch_feedback": true})"), "");
  EXPECT_FALSE(config->touchFeedback());
  EXPECT_EQ(config->registrationScope, "production:B");
}

TEST_F(SettingsStore, NullResetsTheResettableKeysOnly) {
  fakes.add("wpctl", "echo 'no sink' >&2; exit 1");
  startStore();
  apply(ordered_json::parse(R"({"volume": 30, "brightness": {"value": 40}})"));
  ASSERT_EQ(result("volume")["status"], "failed");
  ordered_json ack = apply(ordered_json::parse(R"({"volume": null, "brightness": null})"));
  // No stored volume: its stale result goes.
  EXPECT_FALSE(ack["results"].contains("volume"));
  EXPECT_EQ(result("brightness"),
            ordered_json::parse(R"({"status":"applied","value":{"value":100,"mode":"manual"},"message":""})"));
  EXPECT_EQ(calls("xrandr").back(), (Args{"--output", "HDMI-1", "--brightness", "1.00"}));

  fakes.add("wpctl");
  apply(ordered_json::parse(R"({"volume": 30})"));
  ordered_json before = result("volume");
  apply(ordered_json::parse(R"({"volume": null, "logo": null, "reboot": null, "working_schedule": null,
                                 "content_update_interval": null})"));
  EXPECT_EQ(config->values["volume"], 30);
  EXPECT_EQ(result("volume"), before);
  EXPECT_EQ(config->values["logo"], ordered_json::object());
  EXPECT_EQ(config->values["reboot"], ordered_json::object());
  EXPECT_EQ(config->values["working_schedule"], ordered_json::parse(R"({"type":"always","schedule":[]})"));
  EXPECT_EQ(config->values["content_update_interval"], ordered_json::parse(R"({"interval":"realtime","schedule":[]})"));
}

TEST_F(SettingsStore, UnsupportedKeyKeepsItsValue) {
  startStore();
  apply(ordered_json::parse(R"({"apply_app_updates": false, "use_html5_webview": false})"));
  ordered_json ack = apply(ordered_json::parse(R"({"apply_app_updates": true, "use_html5_webview": true})"));
  EXPECT_EQ(config->values["apply_app_updates"], false);
  EXPECT_EQ(config->values["use_html5_webview"], false);
  EXPECT_EQ(ack["results"]["apply_app_updates"],
            ordered_json::parse(R"({"status":"unsupported","message":"Install the managed updater and ask an administrator to enable update permission first"})"));
  EXPECT_EQ(ack["results"]["use_html5_webview"],
            ordered_json::parse(R"({"status":"unsupported","message":"Legacy Android WebView is unavailable on Linux; CEF is used"})"));
}

TEST_F(SettingsStore, ManagedUpdatesNeedTheUpdaterAndTheGroup) {
  fakes.add("id", "echo 'player lumenvia-updates video'");
  lv::makeDirs(lv::Paths::get().packageLibDir);
  lv::writeFileAtomic(lv::Paths::get().packageLibDir + "/update-player", "#!/bin/sh\n", false);
  startStore();
  EXPECT_TRUE(config->updateGroupMember);
  EXPECT_TRUE(config->managedUpdates());
  EXPECT_EQ(config->capabilities()["settings"]["apply_app_updates"], "supported");
  apply(ordered_json::parse(R"({"apply_app_updates": true})"));
  EXPECT_EQ(result("apply_app_updates")["status"], "applied");
}

TEST_F(SettingsStore, ResultsAccumulateAcrossApplications) {
  startStore();
  apply(ordered_json::parse(R"({"touch_feedback": true})"));
  ordered_json ack = apply(ordered_json::parse(R"({"hide_no_campaign_messages": true, "not_a_setting": 1})"));
  ASSERT_EQ(ack["results"].size(), 2u);
  EXPECT_EQ(ack["results"].begin().key(), "touch_feedback");
  EXPECT_TRUE(config->touchFeedback());
  EXPECT_TRUE(config->hideMessages());
  EXPECT_FALSE(config->values.contains("not_a_setting"));
}

TEST_F(SettingsStore, CorruptStoredValueGivesAnEmptyStore) {
  for (const char* stored : {"{not json", R"({"values": [], "revision": 3})", R"({"values": {"volume": 30}, "revision": "3"})",
                             R"({"values": {"volume": 30}, "results": {}, "volume_restore": {"value": "x"}})"}) {
    lv::Preferences::instance().setString("linux_configuration", stored);
    startStore();
    EXPECT_TRUE(config->values.empty()) << stored;
    EXPECT_EQ(config->revision, 0) << stored;
    EXPECT_TRUE(config->results.empty()) << stored;
  }
}

TEST_F(SettingsStore, PersistsAndRestoresItsRecord) {
  startStore();
  apply(ordered_json::parse(R"({"configuration_revision": 3, "volume_timeout": 30, "volume": 20,
                                 "brightness": {"value": 60, "timeout": 10}})"),
        "production:42");
  std::string text = *lv::Preferences::instance().getString("linux_configuration");
  ordered_json record = ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"values", "revision", "registration_scope", "results", "volume_restore",
                                            "brightness_until"}));
  EXPECT_EQ(record["volume_restore"]["value"], 65);
  EXPECT_EQ(record["volume_restore"]["until"], "2026-01-05T10:30:00.000");
  EXPECT_EQ(record["brightness_until"], "2026-01-05T10:10:00.000");

  ordered_json values = config->values, results = config->results;
  startStore();
  EXPECT_EQ(config->values, values);
  EXPECT_EQ(config->results, results);
  EXPECT_EQ(config->revision, 3);
  EXPECT_EQ(config->registrationScope, "production:42");
  EXPECT_EQ(config->volumeToRestore, 65);
  EXPECT_EQ(config->volumeRestoreAt, lv::localTime(2026, 1, 5, 10, 30));
  EXPECT_EQ(config->brightnessUntil, lv::localTime(2026, 1, 5, 10, 10));
}

TEST_F(SettingsStore, SafeVideoIsPendingUntilTheNextStart) {
  startStore();
  ordered_json ack = apply(ordered_json::parse(R"({"safe_video_mode": true})"));
  EXPECT_EQ(ack["results"]["safe_video_mode"],
            ordered_json::parse(R"({"status":"pending","value":false,"message":"Decoder preference saved; applies at next player start"})"));
  EXPECT_TRUE(config->safeVideo());
  startStore();
  EXPECT_TRUE(config->safeVideoAtStart);
  EXPECT_EQ(config->results["safe_video_mode"].dump(), R"({"status":"applied","message":"","value":true})");
  // Back to false on this start: pending again, in force is still true.
  apply(ordered_json::parse(R"({"safe_video_mode": false})"));
  EXPECT_EQ(result("safe_video_mode")["value"], true);
  EXPECT_EQ(result("safe_video_mode")["status"], "pending");
}

TEST_F(SettingsStore, RevisionOfTheWrongTypeFailsOnlyThatApplication) {
  startStore();
  auto failing = config->apply(ordered_json::parse(R"({"configuration_revision": "5", "touch_feedback": true})"));
  auto next = config->apply(ordered_json::parse(R"({"touch_feedback": true})"));
  EXPECT_THROW(lvtest::waitFor(failing), std::exception);
  lvtest::waitFor(next);
  EXPECT_TRUE(config->touchFeedback());
}

TEST_F(SettingsStore, ApplicationRunsAfterStartHasReadTheRecord) {
  lv::Preferences::instance().setString("linux_configuration",
                                        R"({"values":{"touch_feedback":true},"revision":2,"results":{}})");
  config = std::make_unique<lv::LinuxConfiguration>();
  auto ack = config->apply(ordered_json::parse(R"({"hide_no_campaign_messages": true})"));
  lvtest::waitFor(ack);
  EXPECT_TRUE(config->touchFeedback());
  EXPECT_TRUE(config->hideMessages());
  EXPECT_EQ(config->revision, 2);
}

TEST_F(SettingsStore, NotifiesAndSetsTheTransitionsSwitch) {
  startStore();
  int notified = 0;
  lv::ListenerHandle listener(*config, [&] { ++notified; });
  apply(ordered_json::parse(R"({"disable_transitions": true})"));
  EXPECT_TRUE(lv::transitionsDisabled);
  EXPECT_GE(notified, 1);
  apply(ordered_json::parse(R"({"disable_transitions": false})"));
  EXPECT_FALSE(lv::transitionsDisabled);
}

TEST_F(SettingsStore, LogoGetters) {
  startStore();
  std::string logo = lv::Paths::get().stateDir + "/custom-logo";
  lv::makeDirs(lv::Paths::get().stateDir);
  lv::writeFileAtomic(logo, "png", false);
  apply(ordered_json::parse(R"({"logo": {"url": ""}})"));
  EXPECT_EQ(config->logoPath(), logo);
  EXPECT_FALSE(config->removeLogo());
  apply(ordered_json::parse(R"({"logo": {"url": "https://cms.example/logo.png", "remove": true}})"));
  EXPECT_EQ(config->logoPath(), std::nullopt);
  EXPECT_TRUE(config->removeLogo());
  apply(ordered_json::parse(R"({"logo": {}})"));
  EXPECT_EQ(config->logoPath(), std::nullopt);
}

TEST_F(SettingsStore, Capabilities) {
  startStore();
  EXPECT_EQ(config->capabilities().dump(),
            R"({"protocol":1,"platform":"linux","settings":{"launch_on_boot":"supported","apply_app_updates":"unsupported",)"
            R"("hide_no_campaign_messages":"supported","touch_feedback":"supported","use_html5_webview":"unsupported",)"
            R"("safe_video_mode":"supported","screen_rotation":"supported","reboot":"supported","volume":"supported",)"
            R"("volume_timeout":"supported","mute_audio":"supported","disable_transitions":"supported",)"
            R"("brightness":"supported","logo":"supported","working_schedule":"supported",)"
            R"("content_update_interval":"supported"},"interactivity":{"touch":true,"key":true,"on_demand":true,)"
            R"("specific_time":true,"idle_timeout":true,"local_api":"authenticated-loopback","recurring":true},)"
            R"("brightness_kind":"software","display_session":"x11","remote_input":true,"schedule_timezone":"device-local"})");
  env.set("LUMENVIA_KIOSK", "1");
  env.set("WAYLAND_DISPLAY", "wayland-1");
  ordered_json caps = config->capabilities();
  EXPECT_EQ(caps["settings"]["launch_on_boot"], "unsupported");
  EXPECT_EQ(caps["settings"]["brightness"], "unsupported");
  EXPECT_EQ(caps["settings"]["screen_rotation"], "unsupported");
  EXPECT_EQ(caps["display_session"], "wayland");
}

}  // namespace
