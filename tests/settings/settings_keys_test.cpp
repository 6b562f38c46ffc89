// The per-key step: accepted and refused values with their exact messages, and what each
// accepted key does to the (faked) device.
#include <sys/stat.h>

#include "settings_fixture.hpp"

using lv::ordered_json;
using lvtest::Args;
using lvtest::Calls;

namespace {

class SettingsKeys : public lvtest::SettingsTest {
 protected:
  std::string autostartFile() { return lv::Paths::get().configDir + "/autostart/lumenvia-player.desktop"; }
};

TEST_F(SettingsKeys, AcceptedAndRefusedValues) {
  struct Case {
    const char* key;
    const char* value;
    const char* status;
    const char* message;  // for refusals
  };
  const Case cases[] = {
      {"launch_on_boot", R"("yes")", "failed", "FormatException: Expected boolean"},
      {"hide_no_campaign_messages", "1", "failed", "FormatException: Expected boolean"},
      {"mute_audio", R"("no")", "failed", "FormatException: Expected boolean"},
      {"use_html5_webview", "true", "unsupported", "Legacy Android WebView is unavailable on Linux; CEF is used"},
      {"use_html5_webview", "false", "applied", ""},
      {"apply_app_updates", "true", "unsupported",
       "Install the managed updater and ask an administrator to enable update permission first"},
      {"launch_on_boot", "true", "unsupported", "Install the supervised startup service first"},
      // (Refused before any rotation is stored: the display keeper enforces a stored one.)
      {"screen_rotation", "90.0", "failed", "FormatException: Rotation must be 0, 90, 180 or 270"},
      {"screen_rotation", "45", "failed", "FormatException: Rotation must be 0, 90, 180 or 270"},
      {"screen_rotation", "90", "applied", ""},
      {"screen_rotation", R"("90")", "applied", ""},
      {"volume", R"("50")", "applied", ""},
      {"volume", "50.0", "applied", ""},
      {"volume", "50.5", "failed", "FormatException: Expected a whole percentage from 0 to 100"},
      {"volume", "-1", "failed", "FormatException: Expected a whole percentage from 0 to 100"},
      {"volume", "101", "failed", "FormatException: Expected a whole percentage from 0 to 100"},
      {"volume_timeout", "10.5", "failed", "FormatException: Timeout must be 0\u20131000 minutes"},
      {"volume_timeout", "1001", "failed", "FormatException: Timeout must be 0\u20131000 minutes"},
      {"volume_timeout", R"("10")", "applied", ""},
      {"volume_timeout", "10.0", "applied", ""},
      {"brightness", R"({"mode": "schedule", "timeout": 5})", "failed",
       "FormatException: Brightness timeout applies to manual mode only"},
      {"brightness", R"({"value": 80, "timeout": 1001})", "failed", "FormatException: Invalid brightness timeout"},
      {"brightness", R"({"value": 80, "timeout": -1})", "failed", "FormatException: Invalid brightness timeout"},
      {"brightness", R"({"mode": "auto"})", "failed", "FormatException: Invalid brightness mode"},
      {"brightness", R"({"value": 120})", "failed", "FormatException: Expected a whole percentage from 0 to 100"},
      {"brightness", R"({"mode": "schedule", "schedule": [{"from": "7:00", "value": 50}]})", "failed",
       "FormatException: Expected HH:mm"},
      {"brightness", R"({"value": 80})", "applied", ""},
      {"content_update_interval", R"({"interval": "realtime", "download_restrictions": "wifi"})", "applied", ""},
      {"content_update_interval", R"({"interval": 0})", "failed", "FormatException: Invalid update interval"},
      {"content_update_interval", R"({"interval": 86401})", "failed", "FormatException: Invalid update interval"},
      {"content_update_interval", R"({"interval": 30.5})", "failed", "FormatException: Invalid update interval"},
      {"content_update_interval", R"({"download_restrictions": "lte"})", "failed",
       "FormatException: Invalid download restriction"},
      {"content_update_interval", R"({"data_saving_mode": "yes"})", "failed",
       "FormatException: Invalid data saving value"},
      {"content_update_interval", "{}", "applied", ""},
      {"reboot", R"({"day": "none"})", "applied", ""},
      {"reboot", "{}", "applied", ""},
      {"reboot", R"({"day": "someday", "time": "03:00"})", "failed", "FormatException: Expected weekday or daily"},
      {"reboot", R"({"day": "daily", "time": "3:00"})", "failed", "FormatException: Expected HH:mm"},
      {"reboot", R"({"day": "friday", "time": "03:00"})", "applied", ""},
      {"logo", R"({"url": "http://cms.example/logo.png"})", "failed", "FormatException: Logo requires HTTPS"},
      {"logo", R"({"url": "https://cms.example/logo.png", "remove": true})", "applied", ""},
      {"working_schedule", R"({"type": "weekly"})", "failed", "FormatException: Invalid working schedule"},
      {"working_schedule", R"({"type": "custom", "schedule": [{"from": "08:00", "to": "24:00"}]})", "failed",
       "FormatException: Invalid time"},
      {"working_schedule", R"({"schedule": []})", "applied", ""},
  };
  startStore();
  for (const auto& c : cases) {
    ordered_json value = ordered_json::parse(c.value);
    ordered_json settings = ordered_json::object();
    settings[c.key] = value;
    ordered_json before = config->values.value(c.key, ordered_json());
    apply(settings);
    ordered_json r = result(c.key);
    EXPECT_EQ(r["status"], c.status) << c.key << " = " << c.value << ": " << r.dump();
    if (std::string(c.status) == "applied") {
      EXPECT_EQ(r["value"], value) << c.key << " = " << c.value;
      EXPECT_EQ(config->values[c.key], value) << c.key << " = " << c.value;
    } else {
      EXPECT_EQ(r["message"], c.message) << c.key << " = " << c.value;
      EXPECT_EQ(config->values.value(c.key, ordered_json()), before) << c.key << " keeps its value";
    }
  }
  // A value of the wrong kind fails with the platform's own description.
  apply(ordered_json::parse(R"({"brightness": "80"})"));
  EXPECT_EQ(result("brightness")["status"], "failed");
  EXPECT_EQ(result("brightness")["message"], "TypeError: brightness must be a map");
}

TEST_F(SettingsKeys, RotationRunsXrandrOnThePickedOutput) {
  startStore();
  for (auto [value, name] : {std::pair{"90", "right"}, {"180", "inverted"}, {"270", "left"}, {"0", "normal"}}) {
    forgetCalls("xrandr");
    ordered_json settings{{"screen_rotation", value}};
    apply(settings);
    EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--rotate", name}})) << value;
  }
}

TEST_F(SettingsKeys, RotationWithoutAScreenWaitsForOne) {
  screens("no_screen.txt");
  startStore();
  apply(ordered_json::parse(R"({"screen_rotation": 90})"));
  EXPECT_EQ(result("screen_rotation"),
            ordered_json::parse(R"({"status":"pending","value":90,"message":"Waiting for a screen: No connected X11 display"})"));
  EXPECT_EQ(config->values["screen_rotation"], 90);
  EXPECT_TRUE(calls("xrandr").empty());
}

TEST_F(SettingsKeys, VolumeWithATimeoutKeepsTheEarlierVolumeToReturnTo) {
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 30, "volume": 20})"));
  EXPECT_EQ(calls("wpctl"), (Calls{{"get-volume", "@DEFAULT_AUDIO_SINK@"}, {"set-volume", "@DEFAULT_AUDIO_SINK@", "20%"}}));
  EXPECT_EQ(config->volumeToRestore, 65);
  EXPECT_EQ(config->volumeRestoreAt, lv::localTime(2026, 1, 5, 10, 30));

  // A second temporary volume before the return keeps 65 to return to.
  fakes.add("wpctl", "if [ \"$1\" = get-volume ]; then echo 'Volume: 0.20'; fi");
  ticks(40);  // 10 minutes
  apply(ordered_json::parse(R"({"volume": 35})"));
  EXPECT_EQ(config->volumeToRestore, 65);
  EXPECT_EQ(config->volumeRestoreAt, lv::localTime(2026, 1, 5, 10, 40));

  forgetCalls("wpctl");
  ticks(124);  // 31 more minutes: returned once, at 10:40
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-volume", "@DEFAULT_AUDIO_SINK@", "65%"}}));
  EXPECT_EQ(config->volumeToRestore, std::nullopt);
  EXPECT_EQ(config->volumeRestoreAt, std::nullopt);
}

TEST_F(SettingsKeys, VolumeTimeoutZeroDropsAPendingReturn) {
  fakes.add("wpctl", "if [ \"$1\" = get-volume ]; then echo 'Volume: 0.65 [MUTED]'; fi");
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 30, "volume": 20})"));
  ASSERT_TRUE(config->volumeRestoreAt);
  forgetCalls("wpctl");
  apply(ordered_json::parse(R"({"volume_timeout": 0})"));
  EXPECT_EQ(config->volumeRestoreAt, std::nullopt);
  EXPECT_EQ(config->volumeToRestore, std::nullopt);
  EXPECT_TRUE(calls("wpctl").empty());
  ticks(130);
  EXPECT_TRUE(calls("wpctl").empty());
}

TEST_F(SettingsKeys, UnreadableVolumeReturnsTo40) {
  fakes.add("wpctl", "if [ \"$1\" = get-volume ]; then echo 'no volume here'; fi");
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 1, "volume": 20})"));
  EXPECT_EQ(config->volumeToRestore, 40);
}

TEST_F(SettingsKeys, MuteFollowsTheValueAndTheSchedule) {
  startStore();
  apply(ordered_json::parse(R"({"mute_audio": true})"));
  apply(ordered_json::parse(R"({"mute_audio": false})"));
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}, {"set-mute", "@DEFAULT_AUDIO_SINK@", "0"}}));
  EXPECT_EQ(config->lastMuteState, "0");
}

TEST_F(SettingsKeys, BrightnessSetsTheSoftwareLevel) {
  startStore();
  apply(ordered_json::parse(R"({"brightness": {"value": 75}})"));
  apply(ordered_json::parse(R"({"brightness": {"value": 5, "mode": "manual"}})"));
  apply(ordered_json::parse(
      R"({"brightness": {"mode": "schedule", "value": 90, "schedule": [{"from": "09:00", "to": "11:00", "value": 40}]}})"));
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--brightness", "0.75"},
                                    {"--output", "HDMI-1", "--brightness", "0.05"},
                                    {"--output", "HDMI-1", "--brightness", "0.40"}}));
  EXPECT_EQ(config->lastBrightness, 40);
  // Outside the scheduled window the tick goes back to the object's own value.
  setNow(2026, 1, 5, 11, 0);
  ticks(1);
  EXPECT_EQ(calls("xrandr").back(), (Args{"--output", "HDMI-1", "--brightness", "0.90"}));
}

TEST_F(SettingsKeys, BrightnessTimeoutReturnsToFull) {
  startStore();
  apply(ordered_json::parse(R"({"brightness": {"value": 30, "timeout": 2}})"));
  EXPECT_EQ(config->brightnessUntil, lv::localTime(2026, 1, 5, 10, 2));
  ticks(7);
  EXPECT_EQ(calls("xrandr").size(), 1u);
  ticks(2);
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--brightness", "0.30"},
                                    {"--output", "HDMI-1", "--brightness", "1.00"}}));
}

TEST_F(SettingsKeys, BrightnessWithoutAScreenFails) {
  screens("no_screen.txt");
  startStore();
  apply(ordered_json::parse(R"({"brightness": {"value": 30, "timeout": 2}})"));
  EXPECT_EQ(result("brightness"),
            ordered_json::parse(R"({"status":"failed","message":"Bad state: No connected X11 display"})"));
  // The timeout was taken before the output lookup failed.
  EXPECT_TRUE(config->brightnessUntil);
}

TEST_F(SettingsKeys, AutostartEntryBytes) {
  startStore();
  apply(ordered_json::parse(R"({"launch_on_boot": false})"));
  std::string home = lv::Paths::get().home;
  EXPECT_EQ(lv::readFileText(autostartFile()).value_or(""),
            "[Desktop Entry]\nType=Application\nName=Lumenvia Player\nExec=" + home +
                "/.local/bin/lumenvia-start-supervised\nHidden=true\nX-GNOME-Autostart-enabled=false\n");

  // Turning it on with the user service already installed runs no installer.
  lv::makeDirs(home + "/.config/systemd/user");
  lv::writeFileAtomic(home + "/.config/systemd/user/lumenvia-player.service", "[Unit]\n", false);
  apply(ordered_json::parse(R"({"launch_on_boot": true})"));
  EXPECT_EQ(result("launch_on_boot")["status"], "applied");
  EXPECT_EQ(lv::readFileText(autostartFile()).value_or(""),
            "[Desktop Entry]\nType=Application\nName=Lumenvia Player\nExec=" + home +
                "/.local/bin/lumenvia-start-supervised\nHidden=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST_F(SettingsKeys, LaunchOnBootInstallsTheUserServiceFirst) {
  lv::Paths paths = lv::Paths::get();
  paths.executableDir = home.path("opt/player");
  lv::Paths::set(paths);
  lv::makeDirs(paths.executableDir + "/kiosk");
  std::string installer = paths.executableDir + "/kiosk/install-user-service.sh";
  std::string marker = home.path("installer-ran");
  lv::writeFileAtomic(installer, "#!/bin/sh\necho \"$#\" > '" + marker + "'\n", false);
  chmod(installer.c_str(), 0755);
  startStore();
  apply(ordered_json::parse(R"({"launch_on_boot": true})"));
  EXPECT_EQ(result("launch_on_boot")["status"], "applied");
  EXPECT_EQ(lv::readFileText(marker).value_or(""), "0\n");
  EXPECT_TRUE(lv::fileExists(autostartFile()));

  // A failing installer fails the key and writes nothing new.
  lv::writeFileAtomic(installer, "#!/bin/sh\necho 'no systemd' >&2\nexit 3\n", false);
  chmod(installer.c_str(), 0755);
  lv::removeFile(autostartFile());
  apply(ordered_json::parse(R"({"launch_on_boot": false})"));
  apply(ordered_json::parse(R"({"launch_on_boot": true})"));
  EXPECT_EQ(result("launch_on_boot")["message"], "Bad state: " + installer + ": no systemd");
  EXPECT_EQ(config->values["launch_on_boot"], false);
}

TEST_F(SettingsKeys, KioskLaunchOnBootIsAcceptedWithoutEffect) {
  env.set("LUMENVIA_KIOSK", "1");
  startStore();
  apply(ordered_json::parse(R"({"launch_on_boot": true})"));
  EXPECT_EQ(result("launch_on_boot")["status"], "applied");
  EXPECT_FALSE(lv::fileExists(autostartFile()));
}

TEST_F(SettingsKeys, WaylandRefusals) {
  env.set("WAYLAND_DISPLAY", "wayland-1");
  fakes.add("wlr-randr", "exit 1");
  startStore();
  EXPECT_FALSE(config->waylandRotationAvailable);
  EXPECT_FALSE(config->remoteInputAvailable);
  apply(ordered_json::parse(R"({"brightness": {"value": 50}, "screen_rotation": 90})"));
  EXPECT_EQ(result("brightness"),
            ordered_json::parse(R"({"status":"unsupported","message":"Brightness control needs an X11 session"})"));
  EXPECT_EQ(result("screen_rotation"),
            ordered_json::parse(R"j({"status":"unsupported","message":"Rotation on the Wayland kiosk needs wlr-randr (sudo apt install wlr-randr)"})j"));
  EXPECT_TRUE(calls("xrandr").empty());
  EXPECT_EQ(config->capabilities()["remote_input"], false);
}

TEST_F(SettingsKeys, WaylandRotationGoesThroughTheCompositorTool) {
  env.set("WAYLAND_DISPLAY", "wayland-1");
  fakes.add("wlr-randr",
            "if [ $# -eq 0 ]; then printf 'Virtual-1 \"Unknown\"\\n  Enabled: no\\nHDMI-A-1 \"Monitor\"\\n  Enabled: yes\\n'; fi");
  startStore();
  EXPECT_TRUE(config->waylandRotationAvailable);
  apply(ordered_json::parse(R"({"screen_rotation": "90"})"));
  EXPECT_EQ(result("screen_rotation")["status"], "applied");
  EXPECT_EQ(calls("wlr-randr"), (Calls{{"--help"}, {}, {"--output", "HDMI-A-1", "--transform", "270"}}));
  apply(ordered_json::parse(R"({"screen_rotation": "sideways"})"));
  EXPECT_EQ(result("screen_rotation")["message"], "FormatException: Rotation must be 0, 90, 180 or 270");
}

}  // namespace
