// The 15-second settings tick in virtual time, and the download policy.
#include "platform/preferences.hpp"
#include "settings_fixture.hpp"
#include "utils/configuration_errors.hpp"

using lv::ordered_json;
using lvtest::Args;
using lvtest::Calls;

namespace {

lv::Task<std::string> answerWhenOpen(lv::Future<void> gate) {
  co_await gate;
  co_return "";
}

class SettingsTick : public lvtest::SettingsTest {
 protected:
  // Working hours 09:00 to 17:00 every day, with the given off-hours object.
  void workingHours(const std::string& offHours) {
    apply(ordered_json::parse(R"({"working_schedule": {"type": "custom", "schedule": [{"from": "09:00", "to": "17:00"}],
                                   "off_hours": )" + offHours + "}}"));
  }
  bool allows(bool checkInterval = true, std::optional<std::string> destination = std::nullopt) {
    return lvtest::runTask(config->allowsDownload(checkInterval, destination));
  }
};

TEST_F(SettingsTick, NoScheduleMeansAlwaysActiveAndTheAudioIsLeftAlone) {
  startStore();
  ticks(4);
  EXPECT_TRUE(config->scheduleActive);
  EXPECT_EQ(config->offHoursMode, "black_screen");
  EXPECT_TRUE(calls("wpctl").empty());
  EXPECT_TRUE(calls("xset").empty());
  EXPECT_TRUE(calls("xrandr").empty());  // the keeper leaves the display alone without a rotation
}

TEST_F(SettingsTick, OneMuteCommandPerChange) {
  startStore();
  setNow(2026, 1, 5, 16, 59, 50);
  workingHours(R"({"mode": "black_screen"})");
  ticks(1);
  EXPECT_FALSE(config->scheduleActive);
  ticks(5);
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}}));
  EXPECT_TRUE(logged("Working schedule inactive (black_screen)", "info"));
  setNow(2026, 1, 6, 8, 59, 50);
  ticks(6);
  EXPECT_TRUE(config->scheduleActive);
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}, {"set-mute", "@DEFAULT_AUDIO_SINK@", "0"}}));
  EXPECT_TRUE(logged("Working schedule active", "info"));
}

TEST_F(SettingsTick, StoredMuteStaysOnInsideWorkingHours) {
  startStore();
  apply(ordered_json::parse(R"({"mute_audio": true})"));
  workingHours(R"({"mode": "black_screen"})");
  setNow(2026, 1, 5, 18, 0);
  ticks(2);
  setNow(2026, 1, 6, 10, 0);
  ticks(2);
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}}));
}

TEST_F(SettingsTick, DisplayOffOutsideWorkingHoursAndOnAgain) {
  startStore();
  workingHours(R"({"mode": "display_off"})");
  EXPECT_TRUE(calls("xset").empty());
  setNow(2026, 1, 5, 17, 0, 5);
  ticks(2);
  EXPECT_EQ(calls("xset"), (Calls{{"+dpms"}, {"dpms", "force", "off"}, {"dpms", "force", "off"}}));
  EXPECT_TRUE(config->displayForcedOff);
  EXPECT_EQ(config->offHoursMode, "display_off");
  EXPECT_EQ(config->nextScheduleStart, lv::localTime(2026, 1, 6, 9, 0));
  forgetCalls("xset");
  setNow(2026, 1, 6, 9, 0);
  ticks(2);
  EXPECT_EQ(calls("xset"), (Calls{{"dpms", "force", "on"}, {"-dpms"}}));
  EXPECT_FALSE(config->displayForcedOff);
  EXPECT_EQ(config->nextScheduleStart, std::nullopt);
}

TEST_F(SettingsTick, DisplayPowerFailureIsAWarning) {
  fakes.add("xset", "echo 'unable to open display' >&2; exit 1");
  startStore();
  workingHours(R"({"mode": "display_off"})");
  setNow(2026, 1, 5, 18, 0);
  ticks(1);
  EXPECT_TRUE(logged("Display power change failed: Bad state: xset: unable to open display", "warning"));
  EXPECT_FALSE(config->scheduleActive);
}

TEST_F(SettingsTick, OffHoursModes) {
  startStore();
  setNow(2026, 1, 5, 20, 0);
  struct Case {
    const char* offHours;
    bool active;
    const char* mode;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {R"({"mode": "continue"})", true, "continue", std::nullopt},
      {R"({"mode": "message", "message": "  Back at nine  "})", false, "message", "Back at nine"},
      {R"({"mode": "message", "message": "   "})", false, "black_screen", std::nullopt},
      {R"({"mode": "content", "content": {"url": "http://cms.example/night.mp4"}})", false, "black_screen", std::nullopt},
      {R"({"mode": "sparkle"})", false, "black_screen", std::nullopt},
      {R"("not an object")", false, "black_screen", std::nullopt},
  };
  for (const auto& c : cases) {
    workingHours(c.offHours);
    EXPECT_EQ(config->scheduleActive, c.active) << c.offHours;
    EXPECT_EQ(config->offHoursMode, c.mode) << c.offHours;
    EXPECT_EQ(config->offHoursMessage, c.message) << c.offHours;
    EXPECT_EQ(config->nextScheduleStart, c.active ? std::nullopt : std::optional(lv::localTime(2026, 1, 6, 9, 0)))
        << c.offHours;
  }
  EXPECT_EQ(config->offHoursUrl, std::nullopt);  // the plain web scheme is never fetched
  // An empty custom window list is always active.
  apply(ordered_json::parse(R"({"working_schedule": {"type": "custom", "schedule": [], "off_hours": {"mode": "message", "message": "x"}}})"));
  EXPECT_TRUE(config->scheduleActive);
}

TEST_F(SettingsTick, ScheduledRebootOncePerKeyAcrossTicksAndARestart) {
  startStore();
  setNow(2026, 1, 5, 2, 59, 50);
  apply(ordered_json::parse(R"({"reboot": {"day": "daily", "time": "03:00"}})"));
  EXPECT_TRUE(calls("systemctl").empty());
  ticks(3);  // 03:00:05, 03:00:20, 03:00:35
  EXPECT_EQ(calls("systemctl"), (Calls{{"--no-ask-password", "reboot"}}));
  EXPECT_EQ(lv::Preferences::instance().getString("linux_last_scheduled_reboot"), "2026-1-5-03:00");
  EXPECT_TRUE(logged("Scheduled reboot", "info"));
  // The player that starts again within the same minute does not reboot again.
  startStore();
  ticks(1);
  EXPECT_EQ(calls("systemctl").size(), 1u);
  // The next day it does.
  setNow(2026, 1, 6, 2, 59, 55);
  ticks(1);
  EXPECT_EQ(calls("systemctl").size(), 2u);
  EXPECT_EQ(lv::Preferences::instance().getString("linux_last_scheduled_reboot"), "2026-1-6-03:00");
}

TEST_F(SettingsTick, RebootOnlyOnItsWeekday) {
  startStore();
  setNow(2026, 1, 5, 2, 59, 50);  // a Monday
  apply(ordered_json::parse(R"({"reboot": {"day": "tuesday", "time": "03:00"}})"));
  ticks(2);
  EXPECT_TRUE(calls("systemctl").empty());
  setNow(2026, 1, 6, 2, 59, 50);
  ticks(2);
  EXPECT_EQ(calls("systemctl").size(), 1u);
}

TEST_F(SettingsTick, AFailingStepDoesNotSkipTheReboot) {
  startStore();
  setNow(2026, 1, 5, 2, 59, 50);
  apply(ordered_json::parse(R"({"reboot": {"day": "daily", "time": "03:00"}, "mute_audio": false,
                                 "brightness": {"mode": "schedule", "value": 80,
                                                "schedule": [{"from": "03:00", "to": "04:00", "value": 30}]}})"));
  ASSERT_EQ(result("brightness")["status"], "applied");
  // The screen goes away and the audio system breaks just before 03:00.
  screens("no_screen.txt");
  fakes.add("wpctl", "echo 'no sink' >&2; exit 1");
  workingHours(R"({"mode": "black_screen"})");  // outside: the mute step now has to act
  ticks(1);
  EXPECT_TRUE(logged("Configuration schedule: Bad state: wpctl: no sink", "error"));
  EXPECT_TRUE(logged("Configuration schedule: Bad state: No connected X11 display", "error"));
  EXPECT_EQ(calls("systemctl"), (Calls{{"--no-ask-password", "reboot"}}));
}

TEST_F(SettingsTick, ARestoredTemporaryVolumeIsNotBroughtBackByARestart) {
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 30, "volume": 20})"));
  ticks(121);  // 30 minutes and 15 s
  ASSERT_EQ(calls("wpctl").back(), (Args{"set-volume", "@DEFAULT_AUDIO_SINK@", "65%"}));
  forgetCalls("wpctl");
  startStore();
  ticks(2);
  EXPECT_TRUE(calls("wpctl").empty());
  EXPECT_EQ(result("volume")["status"], "applied");
}

TEST_F(SettingsTick, ARestartDuringATemporaryVolumeKeepsItsReturnTime) {
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 30, "volume": 20})"));
  ticks(40);  // 10 minutes
  forgetCalls("wpctl");
  startStore();
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-volume", "@DEFAULT_AUDIO_SINK@", "20%"}}));
  EXPECT_EQ(config->volumeToRestore, 65);
  EXPECT_EQ(config->volumeRestoreAt, lv::localTime(2026, 1, 5, 10, 30));
  ticks(81);  // past 10:30
  EXPECT_EQ(calls("wpctl").back(), (Args{"set-volume", "@DEFAULT_AUDIO_SINK@", "65%"}));
  EXPECT_EQ(lv::Preferences::instance().getString("linux_configuration")->find("volume_restore"), std::string::npos);
}

TEST_F(SettingsTick, AFailedVolumeReturnIsTriedAgain) {
  startStore();
  apply(ordered_json::parse(R"({"volume_timeout": 1, "volume": 20})"));
  fakes.add("wpctl", "exit 1");
  ticks(5);
  EXPECT_EQ(config->volumeToRestore, 65);
  fakes.add("wpctl");
  forgetCalls("wpctl");
  ticks(1);
  EXPECT_EQ(calls("wpctl"), (Calls{{"set-volume", "@DEFAULT_AUDIO_SINK@", "65%"}}));
  EXPECT_EQ(config->volumeToRestore, std::nullopt);
}

TEST_F(SettingsTick, TicksDoNotOverlap) {
  startStore();
  workingHours(R"({"mode": "display_off"})");
  setNow(2026, 1, 5, 18, 0);
  // Programs answer only when the test opens the gate.
  lv::Completer<void> gate;
  Calls seen;
  config->commandRunner = [&](std::string program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    seen.push_back(arguments);
    return answerWhenOpen(gate.future());
  };
  time.advance(lv::Millis(15000));
  ASSERT_TRUE(config->tickRunning);
  time.advance(lv::Millis(15000));  // dropped, not queued
  EXPECT_EQ(seen, (Calls{{"xset", "+dpms"}}));
  gate.complete();
  EXPECT_FALSE(config->tickRunning);
  EXPECT_EQ(seen, (Calls{{"xset", "+dpms"}, {"xset", "dpms", "force", "off"},
                          {"wpctl", "set-mute", "@DEFAULT_AUDIO_SINK@", "1"}}));
  time.advance(lv::Millis(15000));
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back(), (Args{"xset", "dpms", "force", "off"}));
}

TEST_F(SettingsTick, AllowsDownloadTable) {
  startStore();
  EXPECT_TRUE(allows());
  EXPECT_TRUE(calls("ip").empty());

  apply(ordered_json::parse(R"({"content_update_interval": {"interval": 3600, "download_restrictions": "none"}})"));
  config->markContentUpdate();
  time.advance(lv::Millis(60000));
  EXPECT_FALSE(allows(true));
  EXPECT_TRUE(allows(false));
  // The interval counts the time that passed: a clock set forward or back changes nothing.
  time.clock().setWall(time.clock().now() + std::chrono::hours(2));
  EXPECT_FALSE(allows(true));
  time.clock().setWall(time.clock().now() - std::chrono::hours(4));
  time.advance(lv::Millis(3540000));
  EXPECT_TRUE(allows(true));

  apply(ordered_json::parse(R"({"content_update_interval": {"interval": "realtime", "data_saving_mode": true}})"));
  EXPECT_FALSE(allows(false));
  apply(ordered_json::parse(R"({"content_update_interval": {"schedule": [{"from": "01:00", "to": "05:00"}]}})"));
  EXPECT_FALSE(allows(false));
  setNow(2026, 1, 6, 2, 0);
  EXPECT_TRUE(allows(false));
  EXPECT_TRUE(calls("ip").empty());
  EXPECT_TRUE(calls("nmcli").empty());

  // Wired only, on a device whose default route runs over Wi-Fi.
  fakes.add("ip", "echo \"$3 via 192.168.1.1 dev wlp2s0 src 192.168.1.20 uid 1000\"");
  fakes.add("nmcli", "echo wifi");
  apply(ordered_json::parse(R"({"content_update_interval": {"interval": "realtime", "download_restrictions": "wired"}})"));
  EXPECT_FALSE(allows(false));
  EXPECT_EQ(calls("ip"), (Calls{{"route", "get", "1.1.1.1"}}));
  EXPECT_EQ(calls("nmcli"), (Calls{{"-g", "GENERAL.TYPE", "device", "show", "wlp2s0"}}));
  apply(ordered_json::parse(R"({"content_update_interval": {"interval": "realtime", "download_restrictions": "wifi"}})"));
  EXPECT_TRUE(allows(false));

  // The route to the destination itself; IPv6 asks `ip -6`.
  forgetCalls("ip");
  EXPECT_TRUE(allows(false, "https://[::1]:8443/media/a.mp4"));
  EXPECT_EQ(calls("ip"), (Calls{{"-6", "route", "get", "::1"}}));

  // No route at all: nothing passed.
  fakes.add("ip", "echo 'RTNETLINK answers: Network is unreachable' >&2; exit 2");
  EXPECT_FALSE(allows(false));
  // A route without a device name: nothing passed either.
  fakes.add("ip", "echo 'local 127.0.0.1'");
  EXPECT_FALSE(allows(false));
  // A failing network-manager query fails the call.
  fakes.add("ip", "echo \"$3 dev wlp2s0\"");
  fakes.add("nmcli", "echo 'Error: NetworkManager is not running.' >&2; exit 8");
  EXPECT_THROW(allows(false), lv::StateError);
}

}  // namespace
